// The one place that picks a block kernel: the level from what the build and
// the processor offer (capped by tests, or by the build with
// LNMAP_HIGHEST_LEVEL), the kernel from that level's family.
#include <algorithm>
#include <iterator>

#include "families.h"

#ifndef LNMAP_HIGHEST_LEVEL
#define LNMAP_HIGHEST_LEVEL 4  // VectorLevel::kAvx512: no cap
#endif

namespace lnmap {

namespace {

VectorLevel cap = VectorLevel::kAvx512;

constexpr auto kBuildCap = static_cast<VectorLevel>(LNMAP_HIGHEST_LEVEL);

}  // namespace

bool levelOffered(VectorLevel level) {
    if (level > kBuildCap) return false;
    switch (level) {
        case VectorLevel::kNone:
        case VectorLevel::kWords: return true;
        case VectorLevel::kNeon:
#if LNMAP_HAVE_NEON
            return true;  // Advanced SIMD is part of every aarch64 processor
#else
            return false;
#endif
        case VectorLevel::kAvx2:
#if LNMAP_HAVE_X86_KERNELS
            return kernels::avx2Offered();
#else
            return false;
#endif
        case VectorLevel::kAvx512:
#if LNMAP_HAVE_X86_KERNELS
            return kernels::avx512Offered();
#else
            return false;
#endif
    }
    return false;
}

// The best offered level at or below a cap; kNone is always offered.
static VectorLevel bestUpTo(VectorLevel highest) {
    return *std::find_if(std::begin(kAllLevels), std::end(kAllLevels),
                         [&](VectorLevel level) { return level <= highest && levelOffered(level); });
}

VectorLevel bestVectorLevel() { return bestUpTo(VectorLevel::kAvx512); }

void capVectorLevel(VectorLevel level) { cap = level; }

VectorLevel vectorLevel() { return bestUpTo(cap); }

const char* vectorLevelName(VectorLevel level) {
    switch (level) {
        case VectorLevel::kAvx512: return "avx512";
        case VectorLevel::kAvx2: return "avx2";
        case VectorLevel::kNeon: return "neon";
        case VectorLevel::kWords: return "words";
        case VectorLevel::kNone: break;
    }
    return "runs";
}

BulkKernel chooseBulkKernel(const LineEnd& from, const LineEnd& to) {
    const kernels::Conversion c{from.bytes[0], from.length == 2, to.bytes[0], to.length == 2};
    switch (vectorLevel()) {
        case VectorLevel::kAvx512:
#if LNMAP_HAVE_X86_KERNELS
            if (BulkKernel k = kernels::avx512Kernel(c)) return k;
            return kernels::avx2Kernel(c);
#endif
        case VectorLevel::kAvx2:
#if LNMAP_HAVE_X86_KERNELS
            return kernels::avx2Kernel(c);
#endif
        case VectorLevel::kNeon:
#if LNMAP_HAVE_NEON
            return kernels::neonKernel(c);
#endif
        case VectorLevel::kWords: return kernels::wordsKernel(c);
        case VectorLevel::kNone: break;
    }
    return nullptr;
}

}  // namespace lnmap
