// x86 AVX2: blocks of 32 bytes through the generic loops, with its own drop
// and spread steps and a table shuffle per group of 8 bytes for blocks with
// many line ends.
#include "engine/kernels/families.h"

#if LNMAP_HAVE_X86_KERNELS
#include <immintrin.h>

#define LNMAP_FAMILY_TARGET __attribute__((target("avx2,popcnt,bmi")))
#include "engine/kernels/generic.h"

// After generic.h, whose helpers it takes.
#include "engine/kernels/blanks.h"
#include "engine/kernels/tables.h"
#include "engine/kernels/units16.h"

namespace lnmap::kernels {

namespace {

struct Avx2 {
    using Block = __m256i;
    static constexpr std::ptrdiff_t kBytes = 32;

    LNMAP_FAMILY_TARGET static Block load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    LNMAP_FAMILY_TARGET static void store(unsigned char* p, Block v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    LNMAP_FAMILY_TARGET static void storeAligned(unsigned char* p, Block v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
    LNMAP_FAMILY_TARGET static Block equal(Block v, unsigned char b) {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)));
    }
    LNMAP_FAMILY_TARGET static std::uint32_t marks(Block v, unsigned char b) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(equal(v, b)));
    }
    LNMAP_FAMILY_TARGET static std::uint32_t bothMarks(Block v, unsigned char b, Block w, unsigned char c) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(equal(v, b), equal(w, c))));
    }
    LNMAP_FAMILY_TARGET static Block lowest(Block v, Block w) { return _mm256_min_epu8(v, w); }
    LNMAP_FAMILY_TARGET static Block replaced(Block v, unsigned char from, unsigned char to) {
        return _mm256_blendv_epi8(v, _mm256_set1_epi8(static_cast<char>(to)), equal(v, from));
    }
    LNMAP_FAMILY_TARGET static Block firstXor(Block v, unsigned char x) {
        return _mm256_xor_si256(v, _mm256_zextsi128_si256(_mm_cvtsi32_si128(x)));
    }

    // A block that drops any bytes: a table shuffle per group of 8, its kept
    // `from` bytes made `to` (see kept) where from is not 0.
    template <unsigned char from, unsigned char to>
    LNMAP_FAMILY_TARGET static unsigned char* storeKeptAny(unsigned char* out, const unsigned char* in,
                                                           std::uint64_t drops) {
#pragma GCC unroll 4
        for (std::ptrdiff_t g = 0; g < 4; ++g) {
            unsigned pattern = drops >> (8 * g) & 0xFF;
            __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
            __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDropTable[pattern].data()));
            __m128i kept = _mm_shuffle_epi8(bytes, order);
            if constexpr (from != 0) {
                kept = _mm_blendv_epi8(kept, _mm_set1_epi8(static_cast<char>(to)),
                                       _mm_cmpeq_epi8(kept, _mm_set1_epi8(static_cast<char>(from))));
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), kept);
            out += 8 - _mm_popcnt_u32(pattern);
        }
        return out;
    }

    // A block with any line ends: a table shuffle per group of 8.
    LNMAP_FAMILY_TARGET static unsigned char* storeSpreadAny(unsigned char* out, const unsigned char* in,
                                                             std::uint64_t ends) {
#pragma GCC unroll 4
        for (std::ptrdiff_t g = 0; g < 4; ++g) {
            unsigned pattern = ends >> (8 * g) & 0xFF;
            const Spread& spread = kSpreadTable[pattern];
            __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
            __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.shuffle.data()));
            __m128i fill = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.fill.data()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(bytes, order), fill));
            out += 8 + _mm_popcnt_u32(pattern);
        }
        return out;
    }

    // The drop step in AVX2's own form: the places by tzcnt and blsr and the
    // count by popcnt, two drops without a branch (the loops' earlier step,
    // written once for every family, measured slower here).
    template <bool dropCr, unsigned char from, unsigned char to>
    LNMAP_FAMILY_TARGET static unsigned char* dropBlock(unsigned char* out, const unsigned char* in,
                                                        const unsigned char* before) {
        const Block v = load(in);
        const std::uint32_t drops = dropCr ? bothMarks(v, CR, load(in + 1), LF) : bothMarks(load(before), CR, v, LF);
        std::uint64_t m = drops | std::uint64_t{3} << 32;
        const auto first = static_cast<std::uint32_t>(_tzcnt_u64(m));
        m = _blsr_u64(m);
        const auto second = static_cast<std::uint32_t>(_tzcnt_u64(m));
        if (static_cast<std::uint32_t>(_blsr_u64(m)) != 0) [[unlikely]]
            return slowDrop<Avx2, from, to>(out, in, drops);
        store(out, kept<Avx2, from, to>(v));
        store(out + first, kept<Avx2, from, to>(load(in + first + 1)));
        store(out + second - 1, kept<Avx2, from, to>(load(in + second + 1)));
        return out + 32 - _mm_popcnt_u32(drops);
    }

    // The spread step in AVX2's own form, one line end without a branch and
    // the second store of a block without one sent to idle: the loops'
    // earlier step, with both stores to the output, measured slower here, and
    // a store that straddles two cache lines costs Zen 1 dearly.
    template <unsigned char first>
    LNMAP_FAMILY_TARGET static unsigned char* spreadBlock(unsigned char* out, const unsigned char* in,
                                                          unsigned char* idle) {
        Block v = load(in);
        const Block isEnd = equal(v, first);
        const auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(isEnd));
        if (several(ends)) [[unlikely]]
            return slowSpread<Avx2, first>(out, in, ends);
        const unsigned at = _tzcnt_u32(ends);
        if constexpr (first == LF) v = _mm256_blendv_epi8(v, _mm256_set1_epi8(CR), isEnd);
        store(out, v);
        Block rest = load(in + at);
        if constexpr (first == CR) rest = firstXor(rest, CR ^ LF);
        store(ends != 0 ? out + at + 1 : idle, rest);
        return afterOneSpread<Avx2>(out, at);
    }
};

bool avx2Offered() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

// UTF-16 units, 16 a block: each unit's compare gives two mask bits.
struct Avx2Units {
    using Block = __m256i;
    static constexpr std::ptrdiff_t kBytes = 32;
    static constexpr int kMarkBits = 2;
    LNMAP_FAMILY_TARGET static Block load(const unsigned char* p) { return Avx2::load(p); }
    LNMAP_FAMILY_TARGET static void store(unsigned char* p, Block v) { Avx2::store(p, v); }
    LNMAP_FAMILY_TARGET static std::uint64_t marks(Block v, std::uint16_t lane) {
        const __m256i same = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(lane)));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(same)) & 0x55555555U;
    }
};

}  // namespace

Family avx2Family() {
    return {avx2Offered,
            kernelSetOf<GenericLoops<Avx2>>(),
            copyRunSse2,
            pairRuleKernelSetOf<GenericLoops<Avx2>>(),
            units16Loop<Avx2Units>,
            blankBeforeLineEnd<Avx2>,
            blankBeforeLineEnd16<Avx2Units>};
}

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(avx2)

#endif
