// The one place that picks a block kernel: the level from what the build and
// the processor offer (capped by tests, or by the build with
// LNMAP_HIGHEST_LEVEL), the kernel from that level's family.
#include <iterator>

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

BulkKernel chooseBulkKernel(Conversion c) { return familyOf(chosenLevel()).kernels[shapeOf(c)]; }

BulkKernel choosePairRuleKernel(PairRuleShape shape) { return familyOf(chosenLevel()).pairRule[shape]; }

RunCopier chooseRunCopier() { return familyOf(chosenLevel()).copyRun; }

}  // namespace lnmap
