// ARM NEON (Advanced SIMD, part of every aarch64 processor): blocks of 16
// bytes through the generic loops. NEON has no move-mask, so a block's marks
// come four bits a byte, from a compare narrowed by a shift (one bit of each
// four kept). Its drop and spread steps take a block's one line end by a
// table lookup of the block's own bytes, which takes fewer instructions than
// storing the block again from the line end's place.
#include <cstdint>

#include "engine/kernels/families.h"

#if LNMAP_HAVE_NEON
#include <arm_neon.h>

#define LNMAP_FAMILY_TARGET
#include "engine/kernels/generic.h"

// After generic.h, whose helpers it takes.
#include "engine/kernels/blanks.h"
#include "engine/kernels/units16.h"

namespace lnmap::kernels {

namespace {

struct Neon {
    using Block = uint8x16_t;
    static constexpr std::ptrdiff_t kBytes = 16;
    static constexpr int kMarkBits = 4;

    static Block load(const unsigned char* p) { return vld1q_u8(p); }
    static void store(unsigned char* p, Block v) { vst1q_u8(p, v); }
    static void storeAligned(unsigned char* p, Block v) { vst1q_u8(p, v); }
    static Block equal(Block v, unsigned char b) { return vceqq_u8(v, vdupq_n_u8(b)); }
    // A mask of whole bytes as one bit in four, byte i's at bit 4i.
    static std::uint64_t nibbles(Block mask) {
        const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(mask), 4);
        return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x1111111111111111ULL;
    }
    static std::uint64_t marks(Block v, unsigned char b) { return nibbles(equal(v, b)); }
    static std::uint64_t bothMarks(Block v, unsigned char b, Block w, unsigned char c) {
        return nibbles(vandq_u8(equal(v, b), equal(w, c)));
    }
    static Block lowest(Block v, Block w) { return vminq_u8(v, w); }
    static Block replaced(Block v, unsigned char from, unsigned char to) {
        return vbslq_u8(equal(v, from), vdupq_n_u8(to), v);
    }
    static Block firstXor(Block v, unsigned char x) { return veorq_u8(v, vsetq_lane_u8(x, vdupq_n_u8(0), 0)); }

    // A block with one byte to drop takes each byte from its own place up
    // to it and from one place further after it, by one table lookup (the
    // last place, past the block, comes out as scratch).
    template <bool dropCr, unsigned char keptFrom, unsigned char keptTo>
    LNMAP_BLOCK_STEP static unsigned char* dropBlock(unsigned char* out, const unsigned char* in,
                                                     const unsigned char* before) {
        const Block v = load(in);
        const std::uint64_t drops = dropCr ? bothMarks(v, CR, load(in + 1), LF) : bothMarks(load(before), CR, v, LF);
        if (several(drops)) [[unlikely]]
            return slowDrop<Neon, keptFrom, keptTo>(out, in, drops);
        const auto at = static_cast<unsigned>(placeOfFirst<Neon>(drops));
        const Block iota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const Block from = vsubq_u8(iota, vcgeq_u8(iota, vdupq_n_u8(static_cast<std::uint8_t>(at))));
        store(out, kept<Neon, keptFrom, keptTo>(vqtbl1q_u8(v, from)));
        return afterOneDrop<Neon>(out, at);
    }

    // A block with one line end at most is stored twice: as it is (with CR
    // in the line end's place), then the 16 bytes from the line end on, by
    // one lookup in this block and the next, one place further and starting
    // with LF; with none the second store is scratch past the output.
    template <unsigned char first>
    LNMAP_BLOCK_STEP static unsigned char* spreadBlock(unsigned char* out, const unsigned char* in, unsigned char*) {
        const Block v = load(in);
        const Block isEnd = equal(v, first);
        const std::uint64_t ends = nibbles(isEnd);
        if (several(ends)) [[unlikely]]
            return slowSpread<Neon, first>(out, in, ends);
        const auto at = static_cast<unsigned>(placeOfFirst<Neon>(ends));
        store(out, first == LF ? vbslq_u8(isEnd, vdupq_n_u8(CR), v) : v);
        const Block iota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const uint8x16x2_t pair = {{v, load(in + 16)}};
        const Block rest = vqtbl2q_u8(pair, vaddq_u8(iota, vdupq_n_u8(static_cast<std::uint8_t>(at))));
        store(out + at + 1, vsetq_lane_u8(LF, rest, 0));
        return afterOneSpread<Neon>(out, at);
    }
};

// UTF-16 units, 8 a block: each unit's compare narrowed to a byte.
struct NeonUnits {
    using Block = uint8x16_t;
    static constexpr std::ptrdiff_t kBytes = 16;
    static constexpr int kMarkBits = 8;
    static Block load(const unsigned char* p) { return vld1q_u8(p); }
    static void store(unsigned char* p, Block v) { vst1q_u8(p, v); }
    static std::uint64_t marks(Block v, std::uint16_t lane) {
        const uint16x8_t same = vceqq_u16(vreinterpretq_u16_u8(v), vdupq_n_u16(lane));
        return vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(same)), 0) & 0x0101010101010101ULL;
    }
};

}  // namespace

Family neonFamily() {
    return {always,
            kernelSetOf<GenericLoops<Neon>>(),
            copyRunWords,
            pairRuleKernelSetOf<GenericLoops<Neon>>(),
            units16Loop<NeonUnits>,
            blankBeforeLineEnd<Neon>,
            blankBeforeLineEnd16<NeonUnits>};
}

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(neon)

#endif
