// x86 AVX2: blocks of 32 bytes. Copies and replacements go four blocks at a
// time with aligned stores; the drop and spread loops take one block at a
// time, and rewrite a block with few line ends (nearly all of them) without a
// branch on its bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "families.h"

#if LNMAP_HAVE_X86_KERNELS
#include <immintrin.h>

#include "tables.h"

namespace lnmap::kernels {

namespace {

bool avx2Offered() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

#define LNMAP_AVX2 __attribute__((target("avx2,popcnt,bmi")))

LNMAP_AVX2 inline __m256i load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
LNMAP_AVX2 inline void store32(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
LNMAP_AVX2 inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

LNMAP_AVX2 inline std::uint32_t ones(std::uint32_t bits) { return static_cast<std::uint32_t>(_mm_popcnt_u32(bits)); }

LNMAP_AVX2 inline std::uint32_t matches(__m256i v, unsigned char b) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)))));
}

// Copy and replace: output runs in step with input, so one pass copies (or
// replaces line ends) and looks for NUL, four blocks at a time, with the
// stores aligned after a first unaligned block.
template <bool replace, bool pairSource, unsigned char first, unsigned char target>
LNMAP_AVX2 void inStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    const __m256i firsts = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i targets = _mm256_set1_epi8(static_cast<char>(target));
    auto rewrite = [&](__m256i v) LNMAP_AVX2 {
        if constexpr (replace) return _mm256_blendv_epi8(v, targets, _mm256_cmpeq_epi8(v, firsts));
        return v;
    };
    // A pair split after the last block takes one byte more of each.
    std::ptrdiff_t room = std::min(inEnd - in, outEnd - out) - static_cast<std::ptrdiff_t>(pairSource);
    if (room < 160 || matches(load32(in), 0) != 0) return;
    store32(out, rewrite(load32(in)));
    auto step = static_cast<std::ptrdiff_t>(32 - (reinterpret_cast<std::uintptr_t>(out) & 31));
    in += step;
    out += step;
    room -= step;
    for (; room >= 128; room -= 128) {
        __m256i b0 = load32(in), b1 = load32(in + 32), b2 = load32(in + 64), b3 = load32(in + 96);
        __m256i low = _mm256_min_epu8(_mm256_min_epu8(b0, b1), _mm256_min_epu8(b2, b3));
        if (matches(low, 0) != 0) break;
        auto* q = reinterpret_cast<__m256i*>(out);
        _mm256_store_si256(q, rewrite(b0));
        _mm256_store_si256(q + 1, rewrite(b1));
        _mm256_store_si256(q + 2, rewrite(b2));
        _mm256_store_si256(q + 3, rewrite(b3));
        in += 128;
        out += 128;
    }
    if constexpr (pairSource) {
        // Finish a pair whose LF is the next byte.
        if (in[-1] == CR && in[0] == LF) *out++ = *in++;
    }
    run.in = in;
    run.out = out;
}

// The drop and spread loops below take blocks of 32 bytes. The input advances
// by a whole block every time, so the next loads never wait for this block's
// answers. A block that drops two bytes at most, or spreads one line end at
// most (nearly all of them), is rewritten without a branch on its bytes; one
// with more goes by a table shuffle per group of 8 bytes. A block with a NUL
// ends the run.

// The places of a block's first two marks. A missing one is taken to be at
// 32 (the first) or 33 (the second), where what is stored for it lands past
// the block's output, to be overwritten by the next block.
struct FirstTwo {
    std::uint32_t first, second;
    bool more;  // a third mark or more
};
LNMAP_AVX2 inline FirstTwo firstTwo(std::uint32_t marks) {
    std::uint64_t m = marks | std::uint64_t{3} << 32;
    const auto first = static_cast<std::uint32_t>(_tzcnt_u64(m));
    m = _blsr_u64(m);
    const auto second = static_cast<std::uint32_t>(_tzcnt_u64(m));
    return {first, second, static_cast<std::uint32_t>(_blsr_u64(m)) != 0};
}

// The bytes of a block that CR LF to one byte drops: each pair's CR, found by
// the LF after it, or each pair's LF, found by the CR before it.
template <bool dropCr>
LNMAP_AVX2 inline __m256i dropsOf(__m256i v, __m256i next, const unsigned char* before) {
    const __m256i crs = _mm256_set1_epi8(CR);
    const __m256i lfs = _mm256_set1_epi8(LF);
    if constexpr (dropCr) return _mm256_and_si256(_mm256_cmpeq_epi8(v, crs), _mm256_cmpeq_epi8(next, lfs));
    return _mm256_and_si256(_mm256_cmpeq_epi8(load32(before), crs), _mm256_cmpeq_epi8(v, lfs));
}

// A block that drops any bytes.
LNMAP_AVX2 inline unsigned char* storeKeptAny(unsigned char* out, const unsigned char* in, std::uint32_t drops) {
#pragma GCC unroll 4
    for (std::ptrdiff_t g = 0; g < 4; ++g) {
        unsigned pattern = drops >> (8 * g) & 0xFF;
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
        __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDropTable[pattern].data()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
        out += 8 - _mm_popcnt_u32(pattern);
    }
    return out;
}

// One block of a drop run: the block as it is, then the bytes after each
// dropped one stored over it from the dropped one's place on. It loads up to
// 66 bytes and stores up to 64.
template <bool dropCr>
LNMAP_AVX2 inline unsigned char* dropBlock(unsigned char* out, const unsigned char* in, const unsigned char* before) {
    const __m256i v = load32(in);
    const auto drops = static_cast<std::uint32_t>(_mm256_movemask_epi8(dropsOf<dropCr>(v, load32(in + 1), before)));
    const FirstTwo at = firstTwo(drops);
    if (at.more) [[unlikely]] {
        countSlowBlock();
        return storeKeptAny(out, in, drops);
    }
    store32(out, v);
    store32(out + at.first, load32(in + at.first + 1));
    store32(out + at.second - 1, load32(in + at.second + 1));
    return out + 32 - ones(drops);
}

// CR LF to one byte: each pair loses its CR (dropCr) or its LF.
template <bool dropCr>
LNMAP_AVX2 void dropLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A block loads up to 66 bytes and stores up to 64; a pair split after
    // the last block takes one byte more of each.
    if (inEnd - in < 67 || outEnd - out < 65) return;
    const unsigned char* const inLast = inEnd - 67;
    unsigned char* const outLast = outEnd - 65;
    // The byte before the first block is not ours to read: it counts as 0.
    alignas(32) unsigned char firstBefore[33] = {};
    if constexpr (!dropCr) std::memcpy(firstBefore + 1, in, 32);
    const unsigned char* before = firstBefore;
    // Four blocks at a time, the check for NUL made once after them: a group
    // that holds one is taken again block by block, up to the NUL.
    while (inLast - in >= 96 && outLast - out >= 96) {
        const unsigned char* const groupIn = in;
        unsigned char* const groupOut = out;
        const unsigned char* const groupBefore = before;
        __m256i low = _mm256_set1_epi8(-1);
        for (int k = 0; k < 4; ++k) {
            low = _mm256_min_epu8(low, load32(in));
            out = dropBlock<dropCr>(out, in, before);
            before = in + 31;
            in += 32;
        }
        if (matches(low, 0) != 0) {
            in = groupIn;
            out = groupOut;
            before = groupBefore;
            break;
        }
    }
    while (in <= inLast && out <= outLast && matches(load32(in), 0) == 0) {
        out = dropBlock<dropCr>(out, in, before);
        before = in + 31;
        in += 32;
    }
    endDropRun<dropCr>(run, in, out);
}

// A block with one line end at most: the block as it is (with CR in the line
// end's place), then the bytes from the line end on one place further,
// starting with LF. With no line end the second store goes to idle, an
// aligned scratch block: a store that straddles two cache lines costs Zen 1
// dearly, and this one would be overwritten anyway.
template <unsigned char first>
LNMAP_AVX2 inline unsigned char* storeSpread(unsigned char* out, const unsigned char* in, __m256i v, __m256i isEnd,
                                             std::uint32_t ends, unsigned char* idle) {
    unsigned at = _tzcnt_u32(ends);
    if constexpr (first == LF) v = _mm256_blendv_epi8(v, _mm256_set1_epi8(CR), isEnd);
    store32(out, v);
    __m256i rest = load32(in + at);
    if constexpr (first == CR) rest = _mm256_xor_si256(rest, _mm256_zextsi128_si256(_mm_cvtsi32_si128(CR ^ LF)));
    store32(ends != 0 ? out + at + 1 : idle, rest);
    return out + 33 - (at >> 5);
}

// A block with any line ends.
LNMAP_AVX2 inline unsigned char* storeSpreadAny(unsigned char* out, const unsigned char* in, std::uint32_t ends) {
#pragma GCC unroll 4
    for (std::ptrdiff_t g = 0; g < 4; ++g) {
        unsigned pattern = ends >> (8 * g) & 0xFF;
        const Spread& spread = kSpreadTable[pattern];
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
        __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.shuffle.data()));
        __m128i fill = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.fill.data()));
        store16(out, _mm_or_si128(_mm_shuffle_epi8(bytes, order), fill));
        out += 8 + _mm_popcnt_u32(pattern);
    }
    return out;
}

// One block of a spread run.
template <unsigned char first>
LNMAP_AVX2 inline unsigned char* spreadBlock(unsigned char* out, const unsigned char* in, unsigned char* idle) {
    __m256i v = load32(in);
    __m256i isEnd = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(first)));
    auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(isEnd));
    if ((ends & (ends - 1)) == 0) [[likely]]
        return storeSpread<first>(out, in, v, isEnd, ends, idle);
    countSlowBlock();
    return storeSpreadAny(out, in, ends);
}

// One byte to CR LF.
template <unsigned char first>
LNMAP_AVX2 void spreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A block loads up to 64 bytes from its start and stores up to 65.
    if (inEnd - in < 64 || outEnd - out < 65) return;
    const unsigned char* const inLast = inEnd - 64;
    unsigned char* const outLast = outEnd - 65;
    alignas(32) unsigned char idle[32];  // where stores nobody needs go
    // Groups of four blocks, as in dropLoop; a block makes 64 bytes at most.
    while (inLast - in >= 96 && outLast - out >= 192) {
        const unsigned char* const groupIn = in;
        unsigned char* const groupOut = out;
        __m256i low = _mm256_set1_epi8(-1);
        for (int k = 0; k < 4; ++k) {
            low = _mm256_min_epu8(low, load32(in));
            out = spreadBlock<first>(out, in, idle);
            in += 32;
        }
        if (matches(low, 0) != 0) {
            in = groupIn;
            out = groupOut;
            break;
        }
    }
    while (in <= inLast && out <= outLast && matches(load32(in), 0) == 0) {
        out = spreadBlock<first>(out, in, idle);
        in += 32;
    }
    run.in = in;
    run.out = out;
}

struct Loops {
    template <bool replace, bool pairSource, unsigned char first, unsigned char target>
    static constexpr BulkKernel inStep = inStepLoop<replace, pairSource, first, target>;
    template <bool dropCr>
    static constexpr BulkKernel drop = dropLoop<dropCr>;
    template <unsigned char first>
    static constexpr BulkKernel spread = spreadLoop<first>;
};

}  // namespace

const Family& avx2Family() {
    static constexpr Family family{avx2Offered, kernelSetOf<Loops>(), copyRunSse2};
    return family;
}

}  // namespace lnmap::kernels

#else

namespace lnmap::kernels {

// Not this build's processor family.
const Family& avx2Family() {
    static constexpr Family family{};
    return family;
}

}  // namespace lnmap::kernels

#endif
