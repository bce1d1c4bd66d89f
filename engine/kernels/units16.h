// The block loop of UTF-16 line ends, written once over a family's 16-bit
// lanes: the same pair rule as the byte kernels, in code units (CR 000D, LF
// 000A, the pair CR LF), each unit's two bytes in the file's byte order.
// A block without a line end unit is stored as it is; one with some is
// stored run by run between them, each line end written as the plan says.
// The loop stops before a block that holds a NUL unit, and never between the
// two units of a pair.
//
// A family's 16-bit operations (Ops), on a Block of Ops::kBytes bytes:
//   Block load(const unsigned char* p);  void store(unsigned char* p, Block v);
//   std::uint64_t marks(Block v, std::uint16_t lane): bit kMarkBits * i set
//     where unit i, as loaded, is lane (no other bits set);
//   static constexpr int kMarkBits.
//
// Included by a family's file after it defines LNMAP_FAMILY_TARGET.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/kernels/families.h"

#ifndef LNMAP_FAMILY_TARGET
#error "a family's file defines LNMAP_FAMILY_TARGET before it includes units16.h"
#endif

namespace lnmap::kernels {
namespace {  // NOLINT(cert-dcl59-cpp): each family's file compiles these for its own instruction set

// The unit at p as lanes hold it.
inline std::uint16_t laneAt(const unsigned char* p) {
    std::uint16_t lane;
    std::memcpy(&lane, p, sizeof lane);
    return lane;
}

template <class Ops>
LNMAP_FAMILY_TARGET void units16Loop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd,
                                     const Units16Plan& plan) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    constexpr std::ptrdiff_t U = B / 2;  // units a block
    constexpr int S = Ops::kMarkBits;
    static_assert(S * U <= 64, "a block's marks fit in 64 bits");
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A block loads up to 2B + 2 bytes (a run from its last unit on, the unit
    // after it), makes up to 2B + 2 (each unit a pair, and a pair's LF past
    // it) and stores up to 3B + 4 from where it starts.
    while (inEnd - in >= 2 * B + 2 && outEnd - out >= 3 * B + 4) {
        const auto v = Ops::load(in);
        if (Ops::marks(v, 0) != 0) break;  // a NUL unit: the caller's slower way
        const std::uint64_t crs = Ops::marks(v, plan.cr);
        const std::uint64_t lfs = Ops::marks(v, plan.lf);
        std::uint64_t ends = crs | lfs;
        if (ends == 0) {
            Ops::store(out, v);
            in += B;
            out += B;
            continue;
        }
        std::ptrdiff_t at = 0;  // the next unit not yet written
        do {
            const auto k = static_cast<std::ptrdiff_t>(std::countr_zero(ends)) / S;
            Ops::store(out, Ops::load(in + 2 * at));
            out += 2 * (k - at);
            unsigned kind = kLoneLf;
            at = k + 1;
            if (((crs >> (k * S)) & 1) != 0) {
                kind = kLoneCr;
                const bool lfNext = k + 1 < U ? ((lfs >> ((k + 1) * S)) & 1) != 0 : laneAt(in + 2 * U) == plan.lf;
                if (lfNext) {
                    kind = kCrLfPair;
                    at = k + 2;
                }
            }
            std::memcpy(out, plan.outputs[kind >> 1], 4);
            out += plan.lengths[kind >> 1];
            ends = at >= U ? 0 : ends & (~std::uint64_t{0} << (at * S));
        } while (ends != 0);
        if (at < U) {
            Ops::store(out, Ops::load(in + 2 * at));
            out += 2 * (U - at);
            at = U;
        }
        in += 2 * at;
    }
    run.in = in;
    run.out = out;
}

}  // namespace
}  // namespace lnmap::kernels
