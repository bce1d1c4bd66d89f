// ARM NEON (Advanced SIMD, part of every aarch64 processor): blocks of 16
// bytes through the generic loops. NEON has no move-mask, so a block's marks
// come four bits a byte, from a compare narrowed by a shift (one bit of each
// four kept).
#include <cstdint>

#include "families.h"

#if LNMAP_HAVE_NEON
#include <arm_neon.h>

#define LNMAP_FAMILY_TARGET
#include "generic.h"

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
};

}  // namespace

Family neonFamily() { return {always, kernelSetOf<GenericLoops<Neon>>()}; }

}  // namespace lnmap::kernels

#else

// Not this build's processor family.
LNMAP_FAMILY_NOT_BUILT(neon)

#endif
