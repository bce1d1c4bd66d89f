// Finding trailing blanks: the first space or tab that stands right before
// a CR or an LF, a block at a time, written once over a family's blocks
// (Ops::load, Ops::marks and markBits, as generic.h takes them). The
// family file includes it after generic.h, its target set (clang-format
// keeps that order only where a blank line parts them). The UTF-16 finder's
// blocks are in units16.h, with the 16-bit lanes; its end a unit at a time
// is here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernels/bulk.h"
#include "engine/line_ends.h"

namespace lnmap::kernels {

inline constexpr unsigned char kSpace = 0x20;
inline constexpr unsigned char kTab = 0x09;

inline bool isBlank(unsigned char b) { return b == kSpace || b == kTab; }

// The bytes left past the blocks, one at a time.
inline const unsigned char* blankBeforeLineEndBytewise(const unsigned char* p, const unsigned char* end) {
    for (; end - p >= 2; ++p) {
        if (isBlank(p[0]) && (p[1] == CR || p[1] == LF)) return p;
    }
    return end;
}

// The UTF-16 units left past the blocks, one at a time.
inline const unsigned char* blankBeforeLineEndUnitwise(const unsigned char* p, const unsigned char* end,
                                                       const Blank16Units& units) {
    for (; end - p >= 4; p += 2) {
        std::uint16_t unit = 0;
        std::uint16_t next = 0;
        std::memcpy(&unit, p, 2);
        std::memcpy(&next, p + 2, 2);
        if ((unit == units.space || unit == units.tab) && (next == units.cr || next == units.lf)) return p;
    }
    return end;
}

#ifdef LNMAP_FAMILY_TARGET
// Each block's blanks against the line end bytes one place on: a block is
// loaded twice, from p and from p + 1, so whole blocks go while one byte
// more is readable.
template <class Ops>
LNMAP_FAMILY_TARGET const unsigned char* blankBeforeLineEnd(const unsigned char* p, const unsigned char* end) {
    constexpr std::ptrdiff_t B = Ops::kBytes;
    const unsigned char* const start = p;
    while (end - p > B) {
        const auto v = Ops::load(p);
        const auto w = Ops::load(p + 1);
        const auto hits = (Ops::marks(v, kSpace) | Ops::marks(v, kTab)) & (Ops::marks(w, CR) | Ops::marks(w, LF));
        if (hits != 0) {
            blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
            return p + std::countr_zero(hits) / markBits<Ops>();
        }
        p += B;
    }
    blankBlockBytesInThread += static_cast<std::uint64_t>(p - start);
    return blankBeforeLineEndBytewise(p, end);
}
#endif

}  // namespace lnmap::kernels
