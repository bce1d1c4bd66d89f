// The one place that picks a block kernel: the level from what the build and
// the processor offer (capped by tests, or by the build with
// LNMAP_HIGHEST_LEVEL), the kernel from that level's family.
#include <iterator>

#include "engine/kernels/blanks.h"
#include "engine/kernels/families.h"

namespace lnmap {

namespace {

// The build's cap, as a place in the list of levels (CMake gives it).
#ifdef LNMAP_HIGHEST_LEVEL
constexpr auto kBuildCap = static_cast<KernelLevel>(LNMAP_HIGHEST_LEVEL);
#else
constexpr KernelLevel kBuildCap = kLevels[std::size(kLevels) - 1];
#endif

KernelLevel cap = kBuildCap;

kernels::Family familyOf(KernelLevel level) {
    switch (level) {
#define LNMAP_FAMILY_CASE(name) \
    case KernelLevel::name: return kernels::name##Family();
        LNMAP_KERNEL_LEVELS(LNMAP_FAMILY_CASE)
#undef LNMAP_FAMILY_CASE
    }
    return kernels::noneFamily();
}

// The best offered level at or below a cap; none is always offered.
KernelLevel bestUpTo(KernelLevel highest) {
    for (auto at = std::size(kLevels); at-- > 1;) {
        if (kLevels[at] <= highest && levelOffered(kLevels[at])) return kLevels[at];
    }
    return kLevels[0];
}

}  // namespace

namespace kernels {

// No block kernel: the translation copies runs of ordinary bytes only.
Family noneFamily() { return {always, {}}; }

}  // namespace kernels

bool levelOffered(KernelLevel level) {
    const kernels::Family family = familyOf(level);
    return level <= kBuildCap && family.offered != nullptr && family.offered();
}

KernelLevel bestLevel() { return bestUpTo(kBuildCap); }

KernelLevel capLevel(KernelLevel level) {
    KernelLevel previous = cap;
    cap = level;
    return previous;
}

KernelLevel chosenLevel() { return bestUpTo(cap); }

const char* levelName(KernelLevel level) {
    switch (level) {
#define LNMAP_LEVEL_NAME(name) \
    case KernelLevel::name: return #name;
        LNMAP_KERNEL_LEVELS(LNMAP_LEVEL_NAME)
#undef LNMAP_LEVEL_NAME
    }
    return "?";
}

BulkKernel chooseTranslationKernel(Conversion c) { return familyOf(chosenLevel()).kernels[shapeOf(c)]; }

BulkKernel chooseConverterKernel(unsigned sources, LineEnd target) {
    const unsigned rewritten = rewrittenKinds(sources, target);
    const kernels::Family family = familyOf(chosenLevel());
    switch (kindOf(target)) {
        case kLoneLf:
            // Each pair loses its CR; where lone CRs convert too, the CRs it
            // keeps (all lone) become LF in the same pass. Or lone CRs alone.
            return rewritten == kCrLfPair ? family.kernels[kDropCr]
                   : rewritten == kLoneCr ? family.pairRule[kLoneCrToLf]
                                          : family.pairRule[kAllToLf];
        case kLoneCr:
            // The same with LF and CR swapped.
            return rewritten == kCrLfPair ? family.kernels[kDropLf]
                   : rewritten == kLoneLf ? family.pairRule[kLoneLfToCr]
                                          : family.pairRule[kAllToCr];
        default:
            // Lone bytes to CR LF, pairs kept.
            return family.pairRule[rewritten == kLoneCr   ? kLoneCrToPair
                                   : rewritten == kLoneLf ? kLoneLfToPair
                                                          : kLonesToPair];
    }
}

RunCopier chooseRunCopier() { return familyOf(chosenLevel()).copyRun; }

Units16Kernel chooseUnits16Kernel() { return familyOf(chosenLevel()).units16; }

BlankFinder chooseBlankFinder() {
    const BlankFinder blanks = familyOf(chosenLevel()).blanks;
    return blanks != nullptr ? blanks : kernels::blankBeforeLineEndBytewise;
}

Blank16Finder chooseBlank16Finder() {
    const Blank16Finder blanks = familyOf(chosenLevel()).blanks16;
    return blanks != nullptr ? blanks : kernels::blankBeforeLineEndUnitwise;
}

}  // namespace lnmap
