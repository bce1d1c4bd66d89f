// x86-64 SSE2, which every x86-64 processor has: blocks of 16 bytes through
// the generic loops. Machines without AVX2 (Atom, Celeron and Pentium Silver
// up to 2021, virtual machines that hide AVX) take this level. Its drop and
// spread steps take a block's one line end without a branch on its place (a
// 16-byte block seldom holds two); SSE2 has no byte shuffle, so blocks with
// more take storeKept's and storeSpread's stores in a loop.
#include <cstdint>

#include "engine/kernels/families.h"

#if LNMAP_HAVE_X86_KERNELS
#include <emmintrin.h>

#define LNMAP_FAMILY_TARGET __attribute__((target("sse2")))
#include "engine/kernels/generic.h"

// After generic.h, whose helpers it takes.
#include "engine/kernels/blanks.h"
#include "engine/kernels/units16.h"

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

    // A block that drops one byte at most: stored as it is, then the bytes
    // after the dropped one stored over it from its place on. Blocks with
    // more take storeKept's stores.
    template <bool dropCr, unsigned char from, unsigned char to>
    LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP static unsigned char* dropBlock(unsigned char* out, const unsigned char* in,
                                                                         const unsigned char* before) {
        const Block v = load(in);
        const std::uint32_t drops = dropCr ? bothMarks(v, CR, load(in + 1), LF) : bothMarks(load(before), CR, v, LF);
        if (several(drops)) [[unlikely]]
            return slowDrop<Sse2, from, to>(out, in, drops);
        const std::ptrdiff_t at = placeOfFirst<Sse2>(drops);
        store(out, kept<Sse2, from, to>(v));
        store(out + at, kept<Sse2, from, to>(load(in + at + 1)));
        return afterOneDrop<Sse2>(out, at);
    }

    // A block with one line end at most: stored as it is (with CR in the
    // line end's place), then from the line end on, one place further and
    // starting with LF; with none the second store lands past the output.
    // Blocks with more take storeSpread's stores.
    template <unsigned char first>
    LNMAP_FAMILY_TARGET LNMAP_BLOCK_STEP static unsigned char* spreadBlock(unsigned char* out, const unsigned char* in,
                                                                           unsigned char*) {
        Block v = load(in);
        const std::uint32_t ends = marks(v, first);
        if (several(ends)) [[unlikely]]
            return slowSpread<Sse2, first>(out, in, ends);
        const std::ptrdiff_t at = placeOfFirst<Sse2>(ends);
        if constexpr (first == LF) v = replaced(v, LF, CR);
        store(out, v);
        Block rest = load(in + at);
        if constexpr (first == CR) rest = firstXor(rest, CR ^ LF);
        store(out + at + 1, rest);
        return afterOneSpread<Sse2>(out, at);
    }
};

bool sse2Offered() { return __builtin_cpu_supports("sse2"); }

// UTF-16 units, 8 a block: each unit's compare gives two mask bits.
struct Sse2Units {
    using Block = __m128i;
    static constexpr std::ptrdiff_t kBytes = 16;
    static constexpr int kMarkBits = 2;
    LNMAP_FAMILY_TARGET static Block load(const unsigned char* p) { return Sse2::load(p); }
    LNMAP_FAMILY_TARGET static void store(unsigned char* p, Block v) { Sse2::store(p, v); }
    LNMAP_FAMILY_TARGET static std::uint64_t marks(Block v, std::uint16_t lane) {
        const __m128i same = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(lane)));
        return static_cast<std::uint64_t>(_mm_movemask_epi8(same)) & 0x5555U;
    }
};

}  // namespace

Family sse2Family() {
    return {sse2Offered,
            kernelSetOf<GenericLoops<Sse2>>(),
            copyRunSse2,
            pairRuleKernelSetOf<GenericLoops<Sse2>>(),
            units16Loop<Sse2Units>,
            blankBeforeLineEnd<Sse2>,
            blankBeforeLineEnd16<Sse2Units>};
}

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(sse2)

#endif
