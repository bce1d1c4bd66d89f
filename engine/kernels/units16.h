// The block loop of UTF-16 line ends, written once over a family's 16-bit
// lanes: the same pair rule as the byte kernels, in code units (CR 000D, LF
// 000A, the pair CR LF), each unit's two bytes in the file's byte order.
// A block with one line end at most is stored without a branch on where or
// what it is (as the byte kernels' drop and spread steps do); one with more
// is stored run by run between them (counted as slow), each line end
// written as the plan says. Each family's marks hold one bit a unit.
// The loop stops before a block that holds a NUL unit, and never between the
// two units of a pair.
//
// A family's 16-bit operations (Ops), on a Block of Ops::kBytes bytes:
//   Block load(const unsigned char* p);  void store(unsigned char* p, Block v);
//   std::uint64_t marks(Block v, std::uint16_t lane): bit kMarkBits * i set
//     where unit i, as loaded, is lane (no other bits set);
//   static constexpr int kMarkBits.
//
// Included by a family's file after it defines LNMAP_FAMILY_TARGET (and
// after generic.h where it has it).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/kernels/blanks.h"
#include "engine/kernels/families.h"

#ifndef LNMAP_FAMILY_TARGET
#error "a family's file defines LNMAP_FAMILY_TARGET before it includes units16.h"
#endif

namespace lnmap::kernels {
namespace {  // NOLINT(cert-dcl59-cpp): each family's file compiles these for its own instruction set

// outEnd is not const: the loop is a Units16Kernel.
template <class Ops>
LNMAP_FAMILY_TARGET void units16Loop(BulkRun& run, const unsigned char* inEnd,
                                     unsigned char* outEnd,  // NOLINT(readability-non-const-parameter)
                                     const Units16Plan& plan) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    constexpr std::ptrdiff_t U = B / 2;  // units a block
    constexpr int S = Ops::kMarkBits;
    static_assert(S * U <= 64, "a block's marks fit in 64 bits");
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // Each block takes B bytes of input, so that no block waits for where
    // the one before it ended. A pair's LF is one unit on from its CR, told
    // by the CR before it (the unit before the run is never a pair's CR:
    // pairs are never split); a pair's CR writes the pair's line end and its
    // LF nothing. A block loads up to B + 2 bytes from its start, and reads
    // the unit after it; it makes up to 2B and stores up to 2B + 4.
    bool crBefore = false;    // the last block ended with a CR
    bool pairCrLast = false;  // ... that begins a pair: its LF begins the next block
    while (inEnd - in >= 2 * B + 2 && outEnd - out >= 3 * B + 4) {
        const auto v = Ops::load(in);
        if (Ops::marks(v, 0) != 0) break;  // a NUL unit: the caller's slower way
        const std::uint64_t crs = Ops::marks(v, plan.cr);
        const std::uint64_t lfs = Ops::marks(v, plan.lf);
        if ((crs | lfs) == 0) {
            // Most blocks: no line end.
            Ops::store(out, v);
            crBefore = pairCrLast = false;
            in += B;
            out += B;
            continue;
        }
        const std::uint64_t pairCrs = crs & Ops::marks(Ops::load(in + 2), plan.lf);
        const std::uint64_t pairLfs = lfs & (crs << S | static_cast<std::uint64_t>(crBefore));
        const std::uint64_t ends = crs | lfs;
        crBefore = ((crs >> (S * (U - 1))) & 1) != 0;
        pairCrLast = ((pairCrs >> (S * (U - 1))) & 1) != 0;
        // The first line end: a unit, or a pair's two units.
        const std::uint64_t first = ends & (~ends + 1);
        const bool pairCr = (first & pairCrs) != 0;
        const std::uint64_t itsLf = pairCr ? (first << S) & pairLfs : 0;
        if ((ends & ~(first | itsLf)) == 0) {
            // One line end, without a branch on where or what it is: the
            // block stored as it is, the line end written at its place, the
            // rest stored after it. A pair's LF that begins the block
            // writes nothing.
            const auto k = static_cast<std::ptrdiff_t>(std::countr_zero(ends)) / S;
            const bool cr = (first & crs) != 0;
            const unsigned kind = (first & pairLfs) != 0 ? 3U : static_cast<unsigned>(cr) + pairCr;
            const std::ptrdiff_t used = 1 + (itsLf != 0);  // the line end's units in this block
            const std::ptrdiff_t length = plan.lengths[kind];
            Ops::store(out, v);
            std::memcpy(out + 2 * k, plan.outputs[kind], 4);
            Ops::store(out + 2 * k + length, Ops::load(in + 2 * (k + used)));
            out += B + length - 2 * used;
            in += B;
            continue;
        }
        // Two line ends or more: unit by unit of them, runs between.
        countSlowBlock();
        std::ptrdiff_t at = 0;  // the next unit not yet written
        for (std::uint64_t m = ends; m != 0; m &= m - 1) {
            const auto k = static_cast<std::ptrdiff_t>(std::countr_zero(m)) / S;
            const std::uint64_t bit = std::uint64_t{1} << (k * S);
            Ops::store(out, Ops::load(in + 2 * at));
            out += 2 * (k - at);
            const unsigned kind =
                (pairLfs & bit) != 0 ? 3U : static_cast<unsigned>((crs & bit) != 0) + ((pairCrs & bit) != 0);
            std::memcpy(out, plan.outputs[kind], 4);
            out += plan.lengths[kind];
            at = k + 1;
        }
        Ops::store(out, Ops::load(in + 2 * at));
        out += 2 * (U - at);
        in += B;
    }
    // A pair whose CR ended the last block: its LF is taken too.
    if (pairCrLast && in != run.in) in += 2;
    run.in = in;
    run.out = out;
}

// Trailing blanks in UTF-16, a block of units at a time: each block's
// spaces and tabs against the line end units one unit on (a block loaded
// from p and from p + 2), so whole blocks go while a unit more is readable.
// A Blank16Finder.
template <class Ops>
LNMAP_FAMILY_TARGET const unsigned char* blankBeforeLineEnd16(const unsigned char* p, const unsigned char* end,
                                                              const Blank16Units& units) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    const unsigned char* const start = p;
    while (end - p >= B + 2) {
        const auto v = Ops::load(p);
        const auto w = Ops::load(p + 2);
        const std::uint64_t hits = (Ops::marks(v, units.space) | Ops::marks(v, units.tab)) &
                                   (Ops::marks(w, units.cr) | Ops::marks(w, units.lf));
        if (hits != 0) {
            blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
            return p + 2 * (std::countr_zero(hits) / Ops::kMarkBits);
        }
        p += B;
    }
    blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
    return blankBeforeLineEndUnitwise(p, end, units);
}

}  // namespace
}  // namespace lnmap::kernels
