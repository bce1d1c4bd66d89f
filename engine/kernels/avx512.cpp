// x86 AVX-512 (VBMI2): the CR LF drop 64 bytes a block, packed by byte
// compress whatever the block's line ends. The other shapes take AVX2's
// kernels, named in the family below: copying and replacing 64 bytes a block
// through the generic loop measured no faster in the whole filter (1.20 to
// 1.46 times the floor against 1.15 to 1.23), nor did spreading by expand or
// by compress of doubled bytes.
#include <cstdint>

#include "engine/kernels/blanks.h"  // its bytewise end alone: no family target yet
#include "engine/kernels/families.h"

#if LNMAP_HAVE_X86_KERNELS
#include <immintrin.h>

namespace lnmap::kernels {

namespace {

bool avx512Offered() {
    return avx2Family().offered() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2");
}

#define LNMAP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi")))

LNMAP_AVX512 inline __m512i load64(const unsigned char* p) { return _mm512_loadu_si512(p); }

}  // namespace
}  // namespace lnmap::kernels

#define LNMAP_FAMILY_TARGET LNMAP_AVX512
#include "engine/kernels/units16.h"

namespace lnmap::kernels {
namespace {

// UTF-16 units, 32 a block: a compare gives one mask bit a unit.
struct Avx512Units {
    using Block = __m512i;
    static constexpr std::ptrdiff_t kBytes = 64;
    static constexpr int kMarkBits = 1;
    LNMAP_AVX512 static Block load(const unsigned char* p) { return load64(p); }
    LNMAP_AVX512 static void store(unsigned char* p, Block v) { _mm512_storeu_si512(p, v); }
    LNMAP_AVX512 static std::uint64_t marks(Block v, std::uint16_t lane) {
        return _mm512_cmpeq_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(lane)));
    }
};

// CR LF to one byte, 64 bytes a block: each pair loses its CR (dropCr) or its
// LF; with from not 0, the kept bytes' `from` become `to` (all lone, as in
// the generic drop).
template <bool dropCr, unsigned char from = 0, unsigned char to = 0>
LNMAP_AVX512 void dropLoop64(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    // A block reads 65 bytes and stores 64; a pair split after the last block
    // takes one byte more of each (already read, for the input).
    constexpr Footprint kBlock = {64, 64, 65, 65};
    const __m512i crs = _mm512_set1_epi8(CR);
    const __m512i lfs = _mm512_set1_epi8(LF);
    std::uint64_t crBefore = 0;  // bit 0: the block before ended with CR
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kBlock)) > 0;) {
        for (; n > 0; --n) {
            __m512i v = load64(in);
            if (_mm512_testn_epi8_mask(v, v) != 0) goto done;  // a NUL ends the run
            std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, crs);
            std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, lfs);
            std::uint64_t drops = 0;
            if constexpr (dropCr) {
                drops = cr & (lf >> 1 | std::uint64_t{in[64] == LF} << 63);
            } else {
                drops = lf & (cr << 1 | crBefore);
                crBefore = cr >> 63;
            }
            if constexpr (from != 0) {
                v = _mm512_mask_blend_epi8(from == CR ? cr : lf, v, _mm512_set1_epi8(static_cast<char>(to)));
            }
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~drops, v));
            out += 64 - _mm_popcnt_u64(drops);
            in += 64;
        }
    }
done:
    endDropRun<dropCr>(run, in, out);
}

}  // namespace

// Trailing blanks 64 bytes a block: four compares to masks, the blanks'
// against the line end bytes one place on.
LNMAP_AVX512 const unsigned char* blanks64(const unsigned char* p, const unsigned char* end) {
    const unsigned char* const start = p;
    const __m512i space = _mm512_set1_epi8(static_cast<char>(kSpace));
    const __m512i tab = _mm512_set1_epi8(static_cast<char>(kTab));
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(CR));
    const __m512i lf = _mm512_set1_epi8(static_cast<char>(LF));
    while (end - p > 64) {
        const __m512i v = load64(p);
        const __m512i w = load64(p + 1);
        const std::uint64_t hits = (_mm512_cmpeq_epi8_mask(v, space) | _mm512_cmpeq_epi8_mask(v, tab)) &
                                   (_mm512_cmpeq_epi8_mask(w, cr) | _mm512_cmpeq_epi8_mask(w, lf));
        if (hits != 0) {
            blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
            return p + __builtin_ctzll(hits);
        }
        p += 64;
    }
    blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
    return blankBeforeLineEndBytewise(p, end);
}

Family avx512Family() {
    const Family avx2Level = avx2Family();
    const KernelSet avx2 = avx2Level.kernels;
    Family family{avx512Offered, {}, copyRunSse2, avx2Level.pairRule};
    for (Shape shape : {kCopyPair, kCopyCr, kCopyLf, kReplaceCrByLf, kReplaceLfByCr, kSpreadCr, kSpreadLf})
        family.kernels[shape] = avx2[shape];
    family.kernels[kDropCr] = dropLoop64<true>;
    family.kernels[kDropLf] = dropLoop64<false>;
    family.pairRule[kAllToLf] = dropLoop64<true, CR, LF>;
    family.pairRule[kAllToCr] = dropLoop64<false, LF, CR>;
    family.units16 = units16Loop<Avx512Units>;
    family.blanks = blanks64;
    family.blanks16 = blankBeforeLineEnd16<Avx512Units>;
    return family;
}

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(avx512)

#endif
