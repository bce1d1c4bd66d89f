// The block algorithms written once, over a few operations on one block of a
// family's registers. Line ends come about once in 50 bytes, so about half
// of all 32-byte blocks hold one, and a branch on where they are would
// mispredict all the time. So every loop here goes in fixed steps of whole
// blocks, the loads and compares of one block never waiting for another's
// answers (only the output position goes from block to block), and a block
// with few line ends (two dropped bytes, two spread line ends) is rewritten
// without a branch on where they are: stored as it is, then stored again from
// each line end's place on, overlapping. Each family writes that step for
// its own registers (dropBlock, spreadBlock); blocks with more line ends than
// it takes go the slower way: the family's table form where it has one
// (storeKeptAny, storeSpreadAny), else the same stores in a loop over their
// line ends (storeKept, storeSpread).
//
// A family's operations (Ops), on a Block of Ops::kBytes bytes:
//   Block load(const unsigned char* p);  void store(unsigned char* p, Block v);
//   void storeAligned(unsigned char* p, Block v)  (p aligned to kBytes);
//   std::uint64_t marks(Block v, unsigned char b): bit kMarkBits * i set
//     where byte i is b, no other (one bit a byte where the family leaves
//     kMarkBits out);
//   std::uint64_t bothMarks(Block v, unsigned char b, Block w, unsigned char
//     c): the same, where byte i of v is b and byte i of w is c;
//   Block replaced(Block v, unsigned char from, unsigned char to);
//   Block equal(Block v, unsigned char b): all ones in each byte that is b,
//     and Blocks that take ~, & and ^ (integers, or the compilers' vectors);
//   Block firstXor(Block v, unsigned char x): byte 0 xor'd with x;
//   for the NUL test of a group of blocks, either
//     Block lowest(Block v, Block w): the smaller byte of each place, or
//     std::uint64_t nulBits(Block v): nonzero where v holds a NUL;
//   template <bool dropCr, unsigned char from, unsigned char to>
//     unsigned char* dropBlock(out, in, before) (storing kept<Ops, from, to>
//     of what it stores),
//   template <unsigned char first> unsigned char* spreadBlock(out, in, idle):
//     one block of a drop or spread run; the new end;
// and optionally, for blocks with more line ends than the common path takes,
//   unsigned char* storeKeptAny(out, in, drops), storeSpreadAny(out, in, ends):
//     the block less its dropped bytes, or spread, stored at out; the new end.
//
// A family's file defines LNMAP_FAMILY_TARGET (the instruction set these
// functions are compiled for, empty for none) and then includes this header;
// so the functions here are internal to each family's file.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/kernels/families.h"

#ifndef LNMAP_FAMILY_TARGET
#error "a family's file defines LNMAP_FAMILY_TARGET before it includes generic.h"
#endif

// A block's step is always inlined into its loop: left to itself, a compiler
// may call it, and a call a block costs as much as the block's work.
#define LNMAP_BLOCK_STEP __attribute__((always_inline)) inline
// The same for the callables the loops take.
#define LNMAP_INLINED __attribute__((always_inline))

namespace lnmap::kernels {
namespace {  // NOLINT(cert-dcl59-cpp): each family's file compiles these for its own instruction set

// Bits a mark takes: one a byte unless the family says otherwise.
template <class Ops>
constexpr int markBits() {
    if constexpr (requires { Ops::kMarkBits; }) {
        return Ops::kMarkBits;
    } else {
        return 1;
    }
}

// The place of the lowest mark; with none, 64 / kMarkBits (kBytes where a
// block's marks fill 64 bits).
template <class Ops>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP std::ptrdiff_t placeOf(std::uint64_t marks) {
    return static_cast<std::ptrdiff_t>(std::countr_zero(marks)) / markBits<Ops>();
}

// The place of the lowest mark, kBytes with none (marks as wide as the
// family's own, so no compiler widens them). Where a block's marks leave no
// bit past it, the top bit stands in for a missing mark, counted one bit on
// so that it falls at place kBytes (marks sit at each byte's lowest bit, so
// it is free). A count of zero bits that can never see zero also keeps
// compilers from a branch on it.
template <class Ops, std::unsigned_integral Mask>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP std::ptrdiff_t placeOfFirst(Mask marks) {
    constexpr int kBits = std::numeric_limits<Mask>::digits;
    constexpr std::ptrdiff_t B = Ops::kBytes;
    constexpr int S = markBits<Ops>();
    static_assert(S * B <= kBits, "a block's marks fit in the mask");
    if constexpr (S * B < kBits) {
        return static_cast<std::ptrdiff_t>(static_cast<unsigned>(std::countr_zero(marks | Mask{1} << (S * B))) / S);
    } else {
        static_assert(S > 1, "a block of one bit a byte has room past it");
        constexpr Mask kTop = Mask{1} << (kBits - 1);
        return static_cast<std::ptrdiff_t>((static_cast<unsigned>(std::countr_zero(marks | kTop)) + 1) / S);
    }
}

// Whether marks mark two bytes or more.
template <std::unsigned_integral Mask>
LNMAP_BLOCK_STEP bool several(Mask marks) {
    return (marks & (marks - 1)) != 0;
}

// Where the output of a step that takes a block's one line end at most ends,
// from the line end's place. A block without one has it at place kBytes (as
// placeOfFirst and a count of trailing zero bits give it), the only place
// where at / kBytes is 1: so, without a branch, a drop makes kBytes - 1
// bytes (kBytes with none) and a spread kBytes + 1 (kBytes with none).
template <class Ops, std::integral Place>
LNMAP_BLOCK_STEP std::ptrdiff_t noLineEnd(Place at) {
    return static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at) / static_cast<std::size_t>(Ops::kBytes));
}
template <class Ops, std::integral Place>
LNMAP_BLOCK_STEP unsigned char* afterOneDrop(unsigned char* out, Place at) {
    return out + Ops::kBytes - 1 + noLineEnd<Ops>(at);
}
template <class Ops, std::integral Place>
LNMAP_BLOCK_STEP unsigned char* afterOneSpread(unsigned char* out, Place at) {
    return out + Ops::kBytes + 1 - noLineEnd<Ops>(at);
}

template <class Ops>
constexpr bool kNulByLowest = requires(typename Ops::Block v) {
    Ops::lowest(v, v);
};

// A NUL test over several blocks: the bytewise lowest of them tested once
// where the family has it, else each block's own test.
template <class Ops>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP auto nulProbe(typename Ops::Block v) {
    if constexpr (kNulByLowest<Ops>) {
        return v;
    } else {
        return Ops::nulBits(v);
    }
}
template <class Ops, class Probe>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP Probe nulJoin(Probe probe, typename Ops::Block v) {
    if constexpr (kNulByLowest<Ops>) {
        return Ops::lowest(probe, v);
    } else {
        return probe | Ops::nulBits(v);
    }
}
template <class Ops, class Probe>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP bool nulFound(Probe probe) {
    if constexpr (kNulByLowest<Ops>) {
        return Ops::marks(probe, 0) != 0;
    } else {
        return probe != 0;
    }
}
template <class Ops>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP bool hasNul(typename Ops::Block v) {
    return nulFound<Ops>(nulProbe<Ops>(v));
}

// The bytes one place back from a run's first block, whose byte before is
// not the run's to read: the block copied one place on, after a 0 (the byte
// before a run is never a pair's CR, since runs never split a pair). Later
// blocks load theirs from in - 1. Left all 0 where no step reads it.
template <class Ops>
struct FirstBefore {
    alignas(Ops::kBytes) unsigned char bytes[static_cast<std::size_t>(Ops::kBytes) + 1] = {};
    explicit FirstBefore(const unsigned char* in, bool wanted = true) {
        if (wanted) std::memcpy(bytes + 1, in, static_cast<std::size_t>(Ops::kBytes));
    }
};

// A run whose output is in step with its input: one pass rewrites each block
// (rewrite(v, at): block v, loaded at `at`) and looks for NUL, four blocks at
// a time, with the stores aligned after a first unaligned block
// (firstBlock(in): the first block rewritten). With finishPair, a pair
// whose CR ends the last block is finished with its LF. What is left after
// the last group goes to the run copier.
template <class Ops, Footprint kGroup, bool finishPair, class FirstBlock, class Rewrite>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP void inStepRun(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd,
                                                    FirstBlock firstBlock, Rewrite rewrite) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // The first block, then up to B - 1 bytes to align the output, and then
    // at least one group.
    if (stepsThatFit(inEnd - in - B, outEnd - out - B, kGroup) == 0 || hasNul<Ops>(Ops::load(in))) return;
    Ops::store(out, firstBlock(in));
    const auto step = static_cast<std::ptrdiff_t>(B - (reinterpret_cast<std::uintptr_t>(out) & (B - 1)));
    in += step;
    out += step;
    for (std::ptrdiff_t n = stepsThatFit(inEnd - in, outEnd - out, kGroup); n > 0; --n) {
        const auto b0 = Ops::load(in), b1 = Ops::load(in + B), b2 = Ops::load(in + 2 * B), b3 = Ops::load(in + 3 * B);
        if (nulFound<Ops>(nulJoin<Ops>(nulJoin<Ops>(nulJoin<Ops>(nulProbe<Ops>(b0), b1), b2), b3))) break;
        Ops::storeAligned(out, rewrite(b0, in));
        Ops::storeAligned(out + B, rewrite(b1, in + B));
        Ops::storeAligned(out + 2 * B, rewrite(b2, in + 2 * B));
        Ops::storeAligned(out + 3 * B, rewrite(b3, in + 3 * B));
        in += 4 * B;
        out += 4 * B;
    }
    if constexpr (finishPair) {
        // Finish a pair whose LF is the next byte: a pair stays as it is.
        if (in[-1] == CR && in[0] == LF) *out++ = *in++;
    }
    run.in = in;
    run.out = out;
}

// A run whose output may be shorter or longer than its input, block after
// block: out = step(out, in, before), where before is in - 1, or the first
// block's FirstBefore (for steps that read the byte before a block). Groups
// of four blocks check for NUL once; a group that holds a NUL is taken again
// block by block, up to the NUL. The steps that fit are counted for the most
// output each can make, and counted again once they are done. Leaves in and
// out where the blocks stopped.
template <class Ops, Footprint kBlock, Footprint kGroup, class Step>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP void blockRun(const unsigned char*& in, unsigned char*& out,
                                                   const unsigned char* before, const unsigned char* inEnd,
                                                   unsigned char* outEnd, Step step) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    bool nul = false;
    for (std::ptrdiff_t n; !nul && (n = stepsThatFit(inEnd - in, outEnd - out, kGroup)) > 0;) {
        for (; n > 0; --n) {
            const unsigned char* const groupIn = in;
            unsigned char* const groupOut = out;
            const unsigned char* const groupBefore = before;
            auto probe = nulProbe<Ops>(Ops::load(in));
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                probe = nulJoin<Ops>(probe, Ops::load(in));
                out = step(out, in, before);
                before = in + B - 1;
                in += B;
            }
            if (nulFound<Ops>(probe)) {
                in = groupIn;
                out = groupOut;
                before = groupBefore;
                nul = true;
                break;
            }
        }
    }
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kBlock)) > 0;) {
        for (; n > 0; --n) {
            if (hasNul<Ops>(Ops::load(in))) return;
            out = step(out, in, before);
            before = in + B - 1;
            in += B;
        }
    }
}

// Copy and replace: each block as it is, or with its `first` bytes made
// `target`.
template <class Ops, bool replace, bool pairSource, unsigned char first, unsigned char target>
LNMAP_FAMILY_TARGET void inStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    // A pair split after the last block takes one byte more of each.
    constexpr Footprint kGroup = {4 * B, 4 * B, 4 * B + pairSource, 4 * B + pairSource};
    auto rewrite = [&](typename Ops::Block v, const unsigned char*) LNMAP_FAMILY_TARGET LNMAP_INLINED {
        if constexpr (replace) return Ops::replaced(v, first, target);
        return v;
    };
    inStepRun<Ops, kGroup, pairSource>(
        run, inEnd, outEnd,
        [&](const unsigned char* in) LNMAP_FAMILY_TARGET LNMAP_INLINED { return rewrite(Ops::load(in), in); }, rewrite);
}

// What a drop stores of the bytes it keeps: them as they are, or (from not
// 0) with each `from` made `to`. The bytes a block keeps hold no pair's byte
// of the dropped kind (each pair it holds loses that byte), so the CRs or
// LFs among them are lone: a pair and the lone bytes of that kind become
// one target in one pass (files' line ends from any kind to LF or CR).
template <class Ops, unsigned char from, unsigned char to>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP typename Ops::Block kept(typename Ops::Block v) {
    if constexpr (from == 0) {
        return v;
    } else {
        return Ops::replaced(v, from, to);
    }
}

// A block with any number of dropped bytes (drops, as marks): the family's
// table form where it has one, else the common path's stores, dropped byte
// after dropped byte.
template <class Ops, unsigned char from = 0, unsigned char to = 0>
LNMAP_FAMILY_TARGET inline unsigned char* storeKept(unsigned char* out, const unsigned char* in, std::uint64_t drops) {
    if constexpr (requires { Ops::template storeKeptAny<from, to>(out, in, drops); }) {
        return Ops::template storeKeptAny<from, to>(out, in, drops);
    } else {
        Ops::store(out, kept<Ops, from, to>(Ops::load(in)));
        std::ptrdiff_t j = 0;
        for (std::uint64_t m = drops; m != 0; m &= m - 1, ++j) {
            const std::ptrdiff_t d = placeOf<Ops>(m);
            Ops::store(out + d - j, kept<Ops, from, to>(Ops::load(in + d + 1)));
        }
        return out + Ops::kBytes - j;
    }
}

// A block with more dropped bytes than a family's own step takes without a
// branch: counted, and stored by storeKept.
template <class Ops, unsigned char from, unsigned char to>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP unsigned char* slowDrop(unsigned char* out, const unsigned char* in,
                                                             std::uint64_t drops) {
    countSlowBlock();
    return storeKept<Ops, from, to>(out, in, drops);
}

// CR LF to one byte: each pair loses its CR (dropCr) or its LF, by the
// family's own step; with from not 0, the kept bytes' `from` become `to`
// (see kept).
template <class Ops, bool dropCr, unsigned char from = 0, unsigned char to = 0>
LNMAP_FAMILY_TARGET void dropLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    // A block loads up to 2B + 2 bytes and stores up to 2B; a pair split
    // after the last block takes one byte more of each.
    constexpr Footprint kBlock = {B, B, 2 * B + 3, 2 * B + 1};
    constexpr Footprint kGroup = {4 * B, 4 * B, 5 * B + 3, 5 * B + 1};
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    if (stepsThatFit(inEnd - in, outEnd - out, kBlock) == 0) return;
    // Only a step that drops LFs reads the bytes before a block.
    const FirstBefore<Ops> firstBefore(in, !dropCr);
    blockRun<Ops, kBlock, kGroup>(
        in, out, firstBefore.bytes, inEnd, outEnd,
        [&](unsigned char* o, const unsigned char* i, const unsigned char* before)
            LNMAP_FAMILY_TARGET LNMAP_INLINED { return Ops::template dropBlock<dropCr, from, to>(o, i, before); });
    endDropRun<dropCr>(run, in, out);
}

// The bytes from a spread line end on, to be stored one place after it: the
// line end's own byte becomes LF, and any later line end CR.
template <class Ops, unsigned char first>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP typename Ops::Block spreadRest(const unsigned char* from) {
    auto rest = Ops::load(from);
    if constexpr (first == LF) rest = Ops::replaced(rest, LF, CR);
    return Ops::firstXor(rest, CR ^ LF);
}

// A block with any number of line ends (ends, as marks), spread: the
// family's table form where it has one, else the common path's stores, line
// end after line end.
template <class Ops, unsigned char first>
LNMAP_FAMILY_TARGET inline unsigned char* storeSpread(unsigned char* out, const unsigned char* in, std::uint64_t ends) {
    if constexpr (requires { Ops::storeSpreadAny(out, in, ends); }) {
        return Ops::storeSpreadAny(out, in, ends);
    } else {
        auto v = Ops::load(in);
        if constexpr (first == LF) v = Ops::replaced(v, LF, CR);
        Ops::store(out, v);
        std::ptrdiff_t j = 0;
        for (std::uint64_t m = ends; m != 0; m &= m - 1, ++j) {
            const std::ptrdiff_t e = placeOf<Ops>(m);
            Ops::store(out + e + j + 1, spreadRest<Ops, first>(in + e));
        }
        return out + Ops::kBytes + j;
    }
}

// A block with more line ends than a family's own step takes without a
// branch: counted, and stored by storeSpread.
template <class Ops, unsigned char first>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP unsigned char* slowSpread(unsigned char* out, const unsigned char* in,
                                                               std::uint64_t ends) {
    countSlowBlock();
    return storeSpread<Ops, first>(out, in, ends);
}

// One byte to CR LF, by the family's own step (which may send a store nobody
// needs to idle, an aligned scratch block).
template <class Ops, unsigned char first>
LNMAP_FAMILY_TARGET void spreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    // A block loads up to 2B + 1 bytes from its start, stores up to 3B (2B
    // + 3 with two line ends at most) and makes up to 2B.
    constexpr Footprint kBlock = {B, 2 * B, 2 * B + 1, 3 * B};
    constexpr Footprint kGroup = {4 * B, 8 * B, 5 * B + 1, 9 * B};
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    alignas(B) unsigned char idle[static_cast<std::size_t>(B)];
    blockRun<Ops, kBlock, kGroup>(
        in, out, in, inEnd, outEnd,
        [&](unsigned char* o, const unsigned char* i, const unsigned char*)
            LNMAP_FAMILY_TARGET LNMAP_INLINED { return Ops::template spreadBlock<first>(o, i, idle); });
    run.in = in;
    run.out = out;
}

// Line ends as files hold them: a CR followed by LF is a pair, any other CR
// or LF is lone. These loops convert lone bytes and leave pairs whole, so a
// block's lone bytes are told apart from its pairs' by the byte after each CR
// and the byte before each LF: the block loaded one place on, or one place
// back (for the run's first block, from a copy with 0 before it: the byte
// before the run is never a pair's CR, since runs never split a pair).
// Like the filter's loops they stop before a NUL byte, and never between the
// two bytes of a pair.

// A block with its lone `from` bytes made `to`: flipped where a byte is
// `from` and its partner (the byte after a CR, the byte before an LF) does
// not make a pair with it.
template <class Ops, unsigned char from, unsigned char to>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP typename Ops::Block loneReplaced(typename Ops::Block v,
                                                                      typename Ops::Block partner) {
    constexpr unsigned char pairs = from == CR ? LF : CR;
    const auto flip = Ops::replaced(v ^ v, 0, from ^ to);  // every byte from ^ to
    return v ^ (Ops::equal(v, from) & ~Ops::equal(partner, pairs) & flip);
}

// Lone CRs to LF, or lone LFs to CR: output in step with input.
template <class Ops, unsigned char from, unsigned char to>
LNMAP_FAMILY_TARGET void loneInStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    constexpr std::ptrdiff_t after = from == CR ? 1 : -1;  // where a block's partners are
    // Partners of the last block's last byte, and a pair split after it, take
    // one byte more of each.
    constexpr Footprint kGroup = {4 * B, 4 * B, 4 * B + 1, 4 * B + 1};
    inStepRun<Ops, kGroup, true>(
        run, inEnd, outEnd,
        [&](const unsigned char* in) LNMAP_FAMILY_TARGET LNMAP_INLINED {
            // The first block's partners from a copy where they lie before it.
            const FirstBefore<Ops> firstBefore(in, after == -1);
            return loneReplaced<Ops, from, to>(Ops::load(in), Ops::load(after == 1 ? in + 1 : firstBefore.bytes));
        },
        [&](typename Ops::Block v, const unsigned char* at)
            LNMAP_FAMILY_TARGET LNMAP_INLINED { return loneReplaced<Ops, from, to>(v, Ops::load(at + after)); });
}

// The lone line ends of a block, as marks: lone CRs (cr), lone LFs (lf).
// Where both are asked, every CR and LF is a line end but for the two bytes
// of each pair, found from its CR (its LF one place on; for an LF first in
// the block, the byte before it, *before, is the pair's CR).
template <class Ops, bool cr, bool lf>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP std::uint64_t loneEnds(typename Ops::Block v, const unsigned char* in,
                                                            const unsigned char* before) {
    if constexpr (cr && lf) {
        constexpr int S = markBits<Ops>();
        const std::uint64_t pairs = Ops::bothMarks(v, CR, Ops::load(in + 1), LF);
        const std::uint64_t either = Ops::marks(v, CR) | Ops::marks(v, LF);
        return either & ~(pairs | pairs << S | static_cast<std::uint64_t>(*before == CR && in[0] == LF));
    } else if constexpr (cr) {
        return Ops::marks(v, CR) & ~static_cast<std::uint64_t>(Ops::bothMarks(v, CR, Ops::load(in + 1), LF));
    } else {
        return Ops::marks(v, LF) & ~static_cast<std::uint64_t>(Ops::bothMarks(Ops::load(before), CR, v, LF));
    }
}

// A block of a lone spread: stored as it is, then from each lone line end on
// one place further, the line end's two places made CR and LF. One line end
// at most takes no branch on its place (with none, the second store and the
// two bytes land past the block's output, where the next block overwrites
// them).
template <class Ops, bool cr, bool lf>
LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP unsigned char* loneSpreadStep(unsigned char* out, const unsigned char* in,
                                                                   const unsigned char* before) {
    const auto v = Ops::load(in);
    const std::uint64_t ends = loneEnds<Ops, cr, lf>(v, in, before);
    Ops::store(out, v);
    if (several(ends)) [[unlikely]] {
        countSlowBlock();
        std::ptrdiff_t k = 0;
        for (std::uint64_t m = ends; m != 0; m &= m - 1, ++k) {
            const std::ptrdiff_t e = placeOf<Ops>(m);
            Ops::store(out + e + k + 1, Ops::load(in + e));
            out[e + k] = CR;
            out[e + k + 1] = LF;
        }
        return out + Ops::kBytes + k;
    }
    const std::ptrdiff_t at = placeOfFirst<Ops>(ends);
    Ops::store(out + at + 1, Ops::load(in + at));
    out[at] = CR;
    out[at + 1] = LF;
    return afterOneSpread<Ops>(out, at);
}

// Lone CRs (cr), lone LFs (lf) or both to CR LF, pairs kept.
template <class Ops, bool cr, bool lf>
LNMAP_FAMILY_TARGET void loneSpreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    // A block loads up to 2B bytes from its start (and one before it),
    // stores up to 3B and makes up to 2B; a pair split after the last block
    // takes one byte more of each.
    constexpr Footprint kBlock = {B, 2 * B, 2 * B + 1, 3 * B + 1};
    constexpr Footprint kGroup = {4 * B, 8 * B, 5 * B + 1, 9 * B + 1};
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    if (stepsThatFit(inEnd - in, outEnd - out, kBlock) == 0) return;
    const FirstBefore<Ops> firstBefore(in);
    blockRun<Ops, kBlock, kGroup>(
        in, out, firstBefore.bytes, inEnd, outEnd,
        [&](unsigned char* o, const unsigned char* i, const unsigned char* before)
            LNMAP_FAMILY_TARGET LNMAP_INLINED { return loneSpreadStep<Ops, cr, lf>(o, i, before); });
    // Finish a pair whose LF is the next byte: a pair stays as it is.
    if (in != run.in && in[-1] == CR && in[0] == LF) *out++ = *in++;
    run.in = in;
    run.out = out;
}

// The loops of a family over its operations, for its kernel set.
template <class Ops>
struct GenericLoops {
    template <bool replace, bool pairSource, unsigned char first, unsigned char target>
    static constexpr BulkKernel inStep = inStepLoop<Ops, replace, pairSource, first, target>;
    template <bool dropCr>
    static constexpr BulkKernel drop = dropLoop<Ops, dropCr>;
    // A drop whose kept CRs (dropCr) or LFs become the pair's one byte.
    template <bool dropCr>
    static constexpr BulkKernel dropAll = dropLoop<Ops, dropCr, dropCr ? CR : LF, dropCr ? LF : CR>;
    template <unsigned char first>
    static constexpr BulkKernel spread = spreadLoop<Ops, first>;
    template <unsigned char from, unsigned char to>
    static constexpr BulkKernel loneInStep = loneInStepLoop<Ops, from, to>;
    template <bool cr, bool lf>
    static constexpr BulkKernel loneSpread = loneSpreadLoop<Ops, cr, lf>;
};

}  // namespace
}  // namespace lnmap::kernels
