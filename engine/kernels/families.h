// What each processor family offers the chooser, and the few pieces the
// families share. Kernels know line ends only as bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "engine/kernels/bulk.h"
#include "engine/kernels/carried_families.h"

namespace lnmap::kernels {

using KernelSet = std::array<BulkKernel, kShapes>;
using PairRuleKernelSet = std::array<BulkKernel, kPairRuleShapes>;

// A family's kernel for a shape, from three of its six loops: Loops::inStep
// (output in step with input: copies and replacements), Loops::drop (CR LF
// to one byte) and Loops::spread (one byte to CR LF).
template <class Loops, Shape shape>
constexpr BulkKernel loopFor() {
    constexpr Conversion c = conversionOf(shape);
    if constexpr (c.fromPair && !c.toPair) {
        return Loops::template drop<c.to == LF>;
    } else if constexpr (c.toPair && !c.fromPair) {
        return Loops::template spread<c.from>;
    } else {
        return Loops::template inStep<c.from != c.to, c.fromPair, c.from, c.to>;
    }
}

template <class Loops, std::size_t... shape>
constexpr KernelSet kernelSetOf(std::index_sequence<shape...>) {
    return {loopFor<Loops, static_cast<Shape>(shape)>()...};
}

// A family's kernel set, one kernel for every shape.
template <class Loops>
constexpr KernelSet kernelSetOf() {
    return kernelSetOf<Loops>(std::make_index_sequence<kShapes>{});
}

// A family's kernels for the pair rule, from its other three loops: Loops::loneInStep
// (a lone byte replaced), Loops::loneSpread (lone bytes to CR LF) and
// Loops::dropAll (pairs and the lone bytes of the dropped kind to one byte).
template <class Loops>
constexpr PairRuleKernelSet pairRuleKernelSetOf() {
    PairRuleKernelSet set{};
    set[kLoneCrToLf] = Loops::template loneInStep<CR, LF>;
    set[kLoneLfToCr] = Loops::template loneInStep<LF, CR>;
    set[kLoneCrToPair] = Loops::template loneSpread<true, false>;
    set[kLoneLfToPair] = Loops::template loneSpread<false, true>;
    set[kLonesToPair] = Loops::template loneSpread<true, true>;
    set[kAllToLf] = Loops::template dropAll<true>;
    set[kAllToCr] = Loops::template dropAll<false>;
    return set;
}

// A level's family: whether this processor and its operating system run its
// instructions, its kernel for each shape, and the form that copies runs of
// ordinary bytes between the kernels' stretches. A family this build does
// not carry (another processor's, or any vector family in the portable
// build) is never offered.
struct Family {
    bool (*offered)() = nullptr;
    KernelSet kernels{};
    RunCopier copyRun = copyRunWords;
    PairRuleKernelSet pairRule{};
    Units16Kernel units16 = nullptr;   // UTF-16 line ends, every conversion
    BlankFinder blanks = nullptr;      // trailing blanks; nullptr: one byte at a time
    Blank16Finder blanks16 = nullptr;  // ... in UTF-16; nullptr: one unit at a time
};

// One function per level of the list, defined in the family's own file. A
// family is returned by value, made anew: a function-local static would need
// a thread-safe guard, and with it the C++ runtime library at start-up.
#define LNMAP_FAMILY_DECLARATION(name) Family name##Family();
LNMAP_KERNEL_LEVELS(LNMAP_FAMILY_DECLARATION)
#undef LNMAP_FAMILY_DECLARATION

// Defines a family this build does not carry: never offered.
#define LNMAP_FAMILY_NOT_BUILT(name)     \
    namespace lnmap::kernels {           \
    Family name##Family() { return {}; } \
    }

inline bool always() { return true; }

// What one step of a kernel's loop may touch, from where it starts: the
// input it takes and the output it makes at most, and the bytes it may load
// and store (a step of a CR LF drop keeps one byte more of each, for a pair
// split after its last block).
struct Footprint {
    std::ptrdiff_t inStep;
    std::ptrdiff_t outStep;
    std::ptrdiff_t loads;
    std::ptrdiff_t stores;
};

// The one bounds helper: how many steps fit in the room left, each taking
// its footprint's whole room wherever the steps before it ended. Loops count
// again once those are done, since steps mostly make less than the most.
constexpr std::ptrdiff_t stepsThatFit(std::ptrdiff_t inRoom, std::ptrdiff_t outRoom, Footprint f) {
    if (inRoom < f.loads || outRoom < f.stores) return 0;
    return std::min((inRoom - f.loads) / f.inStep, (outRoom - f.stores) / f.outStep) + 1;
}

// Ends a CR LF drop run where its blocks stopped, first finishing a pair whose
// CR ended the last block and whose LF is the next byte: kept (dropCr), or
// dropped. The caller keeps one input and one output byte of room for it.
template <bool dropCr>
inline void endDropRun(BulkRun& run, const unsigned char* in, unsigned char* out) {
    if (in != run.in && in[-1] == CR && in[0] == LF) {
        if constexpr (dropCr) *out++ = *in;
        ++in;
    }
    run.in = in;
    run.out = out;
}

// Counts a block taken by a kernel's slow path.
inline void countSlowBlock() { ++slowBlocksInThread; }

}  // namespace lnmap::kernels
