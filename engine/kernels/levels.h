// The one list of kernel levels, from no block kernel at all to the best,
// in the order the chooser prefers them (later is better). Each level but
// none is a processor family whose kernels are in engine/kernels/NAME.cpp.
// CMake reads this list too: it builds each family's file, and takes
// LNMAP_HIGHEST_LEVEL as one of these names. Adding a level is its family
// file and one entry here.
#pragma once

#define LNMAP_KERNEL_LEVELS(X) X(none) X(portable) X(sse2) X(neon) X(avx2) X(avx512)

namespace lnmap {

// Levels by name, as in the list.

enum class KernelLevel {
#define LNMAP_LEVEL_ENUM(name) name,
    LNMAP_KERNEL_LEVELS(LNMAP_LEVEL_ENUM)
#undef LNMAP_LEVEL_ENUM
};

// Every level, lowest first.
inline constexpr KernelLevel kLevels[] = {
#define LNMAP_LEVEL_ENTRY(name) KernelLevel::name,
    LNMAP_KERNEL_LEVELS(LNMAP_LEVEL_ENTRY)
#undef LNMAP_LEVEL_ENTRY
};

}  // namespace lnmap
