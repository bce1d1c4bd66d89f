// x86-64 SSE2, which every x86-64 processor has: blocks of 16 bytes through
// the generic algorithms. Machines without AVX2 (Atom, Celeron and Pentium
// Silver up to 2021, virtual machines that hide AVX) take this level. SSE2
// has no byte shuffle, so a block with more line ends than the common path
// takes goes byte by byte.
#include "families.h"

#if LNMAP_HAVE_X86_KERNELS
#include <emmintrin.h>

#define LNMAP_FAMILY_TARGET __attribute__((target("sse2")))
#include "generic.h"

namespace lnmap::kernels {

namespace {

struct Sse2 {
    using Block = __m128i;
    static constexpr std::ptrdiff_t kBytes = 16;

    LNMAP_FAMILY_TARGET static Block load(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    LNMAP_FAMILY_TARGET static void store(unsigned char* p, Block v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    LNMAP_FAMILY_TARGET static void storeAligned(unsigned char* p, Block v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    }
    LNMAP_FAMILY_TARGET static Block equal(Block v, unsigned char b) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)));
    }
    LNMAP_FAMILY_TARGET static std::uint32_t marks(Block v, unsigned char b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(equal(v, b)));
    }
    LNMAP_FAMILY_TARGET static std::uint32_t bothMarks(Block v, unsigned char b, Block w, unsigned char c) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(equal(v, b), equal(w, c))));
    }
    LNMAP_FAMILY_TARGET static Block lowest(Block v, Block w) { return _mm_min_epu8(v, w); }
    LNMAP_FAMILY_TARGET static Block replaced(Block v, unsigned char from, unsigned char to) {
        // Where a byte is `from`, xor it with from ^ to.
        return _mm_xor_si128(v, _mm_and_si128(equal(v, from), _mm_set1_epi8(static_cast<char>(from ^ to))));
    }
    LNMAP_FAMILY_TARGET static Block firstXor(Block v, unsigned char x) {
        return _mm_xor_si128(v, _mm_cvtsi32_si128(x));
    }
};

bool sse2Offered() { return __builtin_cpu_supports("sse2"); }

}  // namespace

Family sse2Family() { return {sse2Offered, kernelSetOf<GenericLoops<Sse2>>(), copyRunSse2}; }

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(sse2)

#endif
