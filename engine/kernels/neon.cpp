// ARM NEON (Advanced SIMD, part of every aarch64 processor): blocks of 16
// bytes. Copies and replacements go four blocks at a time; a block that drops
// or gains a byte for its one line end (nearly all blocks that have one) is
// rewritten by one table lookup or two stores, chosen without a branch on
// where the line end is; blocks with more go by table per group of 8.
#include <bit>
#include <cstdint>

#include "families.h"

#if LNMAP_HAVE_NEON
#include <arm_neon.h>

#include "tables.h"

namespace lnmap::kernels {

namespace {

inline uint8x16_t load16(const unsigned char* p) { return vld1q_u8(p); }
inline void store16(unsigned char* p, uint8x16_t v) { vst1q_u8(p, v); }

inline bool hasNul(uint8x16_t v) { return vminvq_u8(v) == 0; }

// A mask of whole bytes as four bits a byte, byte i in bits 4i to 4i+3.
inline std::uint64_t nibbles(uint8x16_t mask) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

// Whether a nibble mask marks two bytes or more: any mark left once the
// first marked byte's whole nibble is cleared.
inline bool several(std::uint64_t marks) { return (marks & ~((marks & (0 - marks)) * 0xF)) != 0; }

// The marks of each group of 8 bytes as a byte (bit j for byte j of the group).
inline unsigned patternOf(uint8x8_t mask) {
    const uint8x8_t weights = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddv_u8(vand_u8(mask, weights));
}

inline const uint8x16_t kIota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Copy and replace, 64 bytes at a time, then 16: output runs in step with input.
template <bool replace, bool pairSource, unsigned char first, unsigned char target>
void inStepLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    const uint8x16_t firsts = vdupq_n_u8(first);
    const uint8x16_t targets = vdupq_n_u8(target);
    auto rewrite = [&](uint8x16_t v) {
        if constexpr (replace) return vbslq_u8(vceqq_u8(v, firsts), targets, v);
        return v;
    };
    // A pair split after the last block takes one byte more of each.
    constexpr Footprint kGroup = {64, 64, 64 + pairSource, 64 + pairSource};
    constexpr Footprint kBlock = {16, 16, 16 + pairSource, 16 + pairSource};
    for (std::ptrdiff_t n = stepsThatFit(inEnd - in, outEnd - out, kGroup); n > 0; --n) {
        uint8x16_t b0 = load16(in), b1 = load16(in + 16), b2 = load16(in + 32), b3 = load16(in + 48);
        if (hasNul(vminq_u8(vminq_u8(b0, b1), vminq_u8(b2, b3)))) break;
        store16(out, rewrite(b0));
        store16(out + 16, rewrite(b1));
        store16(out + 32, rewrite(b2));
        store16(out + 48, rewrite(b3));
        in += 64;
        out += 64;
    }
    for (std::ptrdiff_t n = stepsThatFit(inEnd - in, outEnd - out, kBlock); n > 0; --n) {
        uint8x16_t v = load16(in);
        if (hasNul(v)) break;
        store16(out, rewrite(v));
        in += 16;
        out += 16;
    }
    if constexpr (pairSource) {
        // Finish a pair whose LF is the next byte.
        if (in != run.in && in[-1] == CR && in[0] == LF) *out++ = *in++;
    }
    run.in = in;
    run.out = out;
}

// A block's bytes less those marked, by table per group of 8.
inline unsigned char* storeKeptAny(unsigned char* out, uint8x16_t v, uint8x16_t drops) {
    const unsigned low = patternOf(vget_low_u8(drops));
    const unsigned high = patternOf(vget_high_u8(drops));
    vst1_u8(out, vtbl1_u8(vget_low_u8(v), vld1_u8(kDropTable[low].data())));
    out += 8 - std::popcount(low);
    vst1_u8(out, vtbl1_u8(vget_high_u8(v), vld1_u8(kDropTable[high].data())));
    return out + 8 - std::popcount(high);
}

// CR LF to one byte: each pair loses its CR (dropCr) or its LF. A block with
// one byte to drop takes each byte from its own place up to it and from one
// place further after it, by one table lookup (the last place, past the
// block, comes out as scratch).
template <bool dropCr>
void dropLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    const uint8x16_t crs = vdupq_n_u8(CR);
    const uint8x16_t lfs = vdupq_n_u8(LF);
    uint8x16_t previous = vdupq_n_u8(0);  // the block before; 0 before the run
    // A block reads 17 bytes and stores 16; a pair split after the last block
    // takes one byte more of each.
    constexpr Footprint kBlock = {16, 16, 17, 17};
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kBlock)) > 0;) {
        for (; n > 0; --n) {
            const uint8x16_t v = load16(in);
            if (hasNul(v)) goto done;
            uint8x16_t drops;
            if constexpr (dropCr) {
                drops = vandq_u8(vceqq_u8(v, crs), vceqq_u8(load16(in + 1), lfs));
            } else {
                drops = vandq_u8(vceqq_u8(v, lfs), vceqq_u8(vextq_u8(previous, v, 15), crs));
                previous = v;
            }
            const std::uint64_t marks = nibbles(drops);
            if (several(marks)) [[unlikely]] {
                countSlowBlock();
                out = storeKeptAny(out, v, drops);
            } else {
                // The place dropped, 16 with none.
                const auto at = static_cast<unsigned>(std::countr_zero(marks)) >> 2;
                const uint8x16_t from = vsubq_u8(kIota, vcgeq_u8(kIota, vdupq_n_u8(static_cast<std::uint8_t>(at))));
                store16(out, vqtbl1q_u8(v, from));
                out += 15 + (at >> 4);
            }
            in += 16;
        }
    }
done:
    endDropRun<dropCr>(run, in, out);
}

// A block's bytes with each marked one spread to CR LF, by table per group of 8.
inline unsigned char* storeSpreadAny(unsigned char* out, uint8x16_t v, uint8x16_t ends) {
    const uint8x8_t zero = vdup_n_u8(0);
    for (int half = 0; half < 2; ++half) {
        const uint8x8_t bytes = half == 0 ? vget_low_u8(v) : vget_high_u8(v);
        const unsigned pattern = patternOf(half == 0 ? vget_low_u8(ends) : vget_high_u8(ends));
        const Spread& spread = kSpreadTable[pattern];
        const uint8x16_t shuffled = vqtbl1q_u8(vcombine_u8(bytes, zero), vld1q_u8(spread.shuffle.data()));
        store16(out, vorrq_u8(shuffled, vld1q_u8(spread.fill.data())));
        out += 8 + std::popcount(pattern);
    }
    return out;
}

// One byte to CR LF. A block with one line end at most is stored twice: as
// it is (with CR in the line end's place), then from the line end on, one
// place further and starting with LF; with none the second store is scratch
// past the output.
template <unsigned char first>
void spreadLoop(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd) {
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    const uint8x16_t firsts = vdupq_n_u8(first);
    const uint8x16_t crs = vdupq_n_u8(CR);
    // A block reads 32 bytes, stores up to 33 and makes up to 32.
    constexpr Footprint kBlock = {16, 32, 32, 33};
    for (std::ptrdiff_t n; (n = stepsThatFit(inEnd - in, outEnd - out, kBlock)) > 0;) {
        for (; n > 0; --n) {
            const uint8x16_t v = load16(in);
            if (hasNul(v)) goto done;
            const uint8x16_t ends = vceqq_u8(v, firsts);
            const std::uint64_t marks = nibbles(ends);
            if (several(marks)) [[unlikely]] {
                countSlowBlock();
                out = storeSpreadAny(out, v, ends);
            } else {
                // The line end's place, 16 with none.
                const auto at = static_cast<unsigned>(std::countr_zero(marks)) >> 2;
                store16(out, first == LF ? vbslq_u8(ends, crs, v) : v);
                // The 16 bytes from the line end on, from this block and the next.
                const uint8x16x2_t pair = {{v, load16(in + 16)}};
                uint8x16_t rest = vqtbl2q_u8(pair, vaddq_u8(kIota, vdupq_n_u8(static_cast<std::uint8_t>(at))));
                store16(out + at + 1, vsetq_lane_u8(LF, rest, 0));
                out += 17 - (at >> 4);
            }
            in += 16;
        }
    }
done:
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

Family neonFamily() { return {always, kernelSetOf<Loops>()}; }

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(neon)

#endif
