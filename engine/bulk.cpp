#include "bulk.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if !defined(LNMAP_PLAIN) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LNMAP_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace lnmap {

namespace {

VectorLevel cap = VectorLevel::kAvx2;

}  // namespace

VectorLevel bestVectorLevel() {
#if LNMAP_HAVE_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
        return VectorLevel::kAvx2;
#endif
    return VectorLevel::kNone;
}

void capVectorLevel(VectorLevel level) { cap = level; }

VectorLevel vectorLevel() {
    VectorLevel best = bestVectorLevel();
    return static_cast<int>(best) < static_cast<int>(cap) ? best : cap;
}

#if LNMAP_HAVE_AVX2

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;

// For each pattern of bytes to drop from a group of 8: the shuffle that packs
// the kept bytes to the front.
constexpr std::array<std::array<unsigned char, 8>, 256> makeDropTable() {
    std::array<std::array<unsigned char, 8>, 256> table{};
    for (unsigned drop = 0; drop < 256; ++drop) {
        unsigned at = 0;
        for (unsigned j = 0; j < 8; ++j)
            if ((drop >> j & 1) == 0) table[drop][at++] = static_cast<unsigned char>(j);
        while (at < 8) table[drop][at++] = 0x80;
    }
    return table;
}

// For each pattern of line ends in a group of 8: the shuffle that spreads the
// group so each line end takes two places, and the CR LF that fills them.
struct Spread {
    std::array<unsigned char, 16> shuffle;
    std::array<unsigned char, 16> fill;
};
constexpr std::array<Spread, 256> makeSpreadTable() {
    std::array<Spread, 256> table{};
    for (unsigned ends = 0; ends < 256; ++ends) {
        unsigned at = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if (ends >> j & 1) {
                table[ends].shuffle[at] = 0x80;
                table[ends].fill[at++] = CR;
                table[ends].shuffle[at] = 0x80;
                table[ends].fill[at++] = LF;
            } else {
                table[ends].shuffle[at++] = static_cast<unsigned char>(j);
            }
        }
        while (at < 16) table[ends].shuffle[at++] = 0x80;
    }
    return table;
}

alignas(64) constexpr auto kDropTable = makeDropTable();

// 32 zero bytes then 32 bytes of ones: loading 32 bytes from 32 - k gives the
// mask of the places k and on.
constexpr std::array<unsigned char, 64> makeFromTable() {
    std::array<unsigned char, 64> table{};
    for (std::size_t i = 32; i < 64; ++i) table[i] = 0xFF;
    return table;
}
alignas(64) constexpr auto kFromTable = makeFromTable();
alignas(64) constexpr auto kSpreadTable = makeSpreadTable();

#define LNMAP_AVX2 __attribute__((target("avx2,popcnt,bmi,bmi2")))

LNMAP_AVX2 inline __m256i load32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The mask of the places from k on (none for k = 32).
LNMAP_AVX2 inline __m256i placesFrom(unsigned k) { return load32(kFromTable.data() + 32 - k); }

LNMAP_AVX2 inline std::uint32_t matches(__m256i v, unsigned char b) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)))));
}

enum class Shape { kCopy, kReplace, kDropFirst, kDropSecond, kSpread };

// The number of whole blocks from in, at most limit, before the first block
// that holds a NUL byte.
LNMAP_AVX2 inline std::ptrdiff_t blocksWithoutNul(const unsigned char* in, std::ptrdiff_t limit) {
    std::ptrdiff_t k = 0;
    for (; k + 4 <= limit; k += 4) {
        const unsigned char* p = in + 32 * k;
        __m256i low = _mm256_min_epu8(_mm256_min_epu8(load32(p), load32(p + 32)),
                                      _mm256_min_epu8(load32(p + 64), load32(p + 96)));
        if (matches(low, 0) != 0) break;
    }
    while (k < limit && matches(load32(in + 32 * k), 0) == 0) ++k;
    return k;
}

// One loop for every conversion; the shape and the line ends are fixed at
// compile time so each instance is straight-line code per block. The input
// advances by a whole block every time, so the next loads never wait for this
// block's answers.
template <Shape shape, bool pairSource, unsigned char first, unsigned char target>
LNMAP_AVX2 void bulkLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // How far past its start a block may load and store, and the most output
    // it can make (every byte a line end, when spreading).
    constexpr bool simple = shape == Shape::kCopy || shape == Shape::kReplace;
    constexpr std::ptrdiff_t inReach = simple ? 32 + pairSource : shape == Shape::kSpread ? 65 : 33;
    // A pair split after the last block takes one byte more of each.
    constexpr std::ptrdiff_t outReach = shape == Shape::kSpread ? 66 : 32 + pairSource;
    constexpr std::ptrdiff_t outStep = shape == Shape::kSpread ? 64 : 32;
    if (inEnd - in < inReach || outEnd - out < outReach) return;
    std::ptrdiff_t blocks = std::min((inEnd - in - inReach) / 32, (outEnd - out - outReach) / outStep) + 1;
    std::uint32_t straddle = 0;  // the last block ended with the CR of a pair
    const __m256i firsts = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i seconds = _mm256_set1_epi8(static_cast<char>(LF));
    const __m256i targets = _mm256_set1_epi8(static_cast<char>(target));
    // A block as it goes out when output runs in step with input.
    auto rewrite = [&](__m256i v) LNMAP_AVX2 {
        if constexpr (shape == Shape::kReplace) return _mm256_blendv_epi8(v, targets, _mm256_cmpeq_epi8(v, firsts));
        return v;
    };
    if constexpr (shape == Shape::kCopy || shape == Shape::kReplace) {
        // Output runs in step with input: copy (or replace line ends) and look
        // for NUL in one pass, four blocks at a time, with the stores aligned
        // after a first unaligned block.
        std::ptrdiff_t room = std::min(inEnd - in, outEnd - out) - static_cast<std::ptrdiff_t>(pairSource);
        if (room < 160 || matches(load32(in), 0) != 0) return;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), rewrite(load32(in)));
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
        if constexpr (pairSource) straddle = in[-1] == CR && in[0] == LF;
        blocks = 0;
    } else {
        blocks = blocksWithoutNul(in, blocks);
    }
    for (std::ptrdiff_t k = 0; k < blocks; ++k) {
        __m256i v = load32(in);
        __m256i next = load32(in + 1);
        __m256i isEnd = _mm256_cmpeq_epi8(v, firsts);
        if constexpr (pairSource) isEnd = _mm256_and_si256(isEnd, _mm256_cmpeq_epi8(next, seconds));
        auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(isEnd));
        if constexpr (shape == Shape::kDropFirst || shape == Shape::kDropSecond) {
            std::uint32_t drop = shape == Shape::kDropFirst ? ends : ends << 1 | straddle;
            if ((drop & (drop - 1)) == 0) [[likely]] {
                // At most one byte to drop: the bytes before it as they are,
                // the bytes after it taken from one place on. Everything
                // follows from its position (32 for none), which keeps the
                // block free of branches on the data.
                unsigned at = _tzcnt_u32(drop);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(v, next, placesFrom(at)));
                out += 31 + (at >> 5);
            } else {
#pragma GCC unroll 4
                for (std::ptrdiff_t g = 0; g < 4; ++g) {
                    unsigned pattern = drop >> (8 * g) & 0xFF;
                    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
                    __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDropTable[pattern].data()));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
                    out += 8 - _mm_popcnt_u32(pattern);
                }
            }
        } else if constexpr (shape == Shape::kSpread) {
            if ((ends & (ends - 1)) == 0) [[likely]] {
                // At most one line end: the block, then what follows the line
                // end one place further on, then CR LF in its place.
                unsigned at = _tzcnt_u32(ends);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 2), load32(in + at + 1));
                out[at] = CR;
                out[at + 1] = LF;
                out += 33 - (at >> 5);
            } else {
#pragma GCC unroll 4
                for (std::ptrdiff_t g = 0; g < 4; ++g) {
                    unsigned pattern = ends >> (8 * g) & 0xFF;
                    const Spread& spread = kSpreadTable[pattern];
                    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g));
                    __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.shuffle.data()));
                    __m128i fill = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.fill.data()));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                     _mm_or_si128(_mm_shuffle_epi8(bytes, order), fill));
                    out += 8 + _mm_popcnt_u32(pattern);
                }
            }
        }
        if constexpr (pairSource) straddle = ends >> 31;
        in += 32;
    }
    if (straddle != 0) {
        // Finish the pair whose LF is the next byte: dropped, or kept as it is.
        if constexpr (shape != Shape::kDropSecond) *out++ = *in;
        ++in;
    }
    run.in = in;
    run.out = out;
}

}  // namespace

BulkKernel chooseBulkKernel(const LineEnd& from, const LineEnd& to) {
    if (vectorLevel() != VectorLevel::kAvx2) return nullptr;
    const bool fromPair = from.length == 2;
    const bool toPair = to.length == 2;
    if (fromPair && toPair) return bulkLoop<Shape::kCopy, true, CR, CR>;
    if (fromPair) {
        // CR LF to LF drops each CR; CR LF to CR drops each LF.
        return to.bytes[0] == LF ? bulkLoop<Shape::kDropFirst, true, CR, LF>
                                 : bulkLoop<Shape::kDropSecond, true, CR, CR>;
    }
    if (toPair)
        return from.bytes[0] == CR ? bulkLoop<Shape::kSpread, false, CR, CR> : bulkLoop<Shape::kSpread, false, LF, CR>;
    if (from.bytes[0] == to.bytes[0]) {
        return from.bytes[0] == CR ? bulkLoop<Shape::kCopy, false, CR, CR> : bulkLoop<Shape::kCopy, false, LF, LF>;
    }
    return from.bytes[0] == CR ? bulkLoop<Shape::kReplace, false, CR, LF> : bulkLoop<Shape::kReplace, false, LF, CR>;
}

#else

BulkKernel chooseBulkKernel(const LineEnd&, const LineEnd&) { return nullptr; }

#endif

}  // namespace lnmap
