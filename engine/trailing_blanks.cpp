#include "engine/trailing_blanks.h"

#include <cstring>

#include "engine/kernels/bulk.h"

namespace lnmap {

namespace {

// A unit as a 16-bit lane holds it when loaded from text of this order.
std::uint16_t laneOf(unsigned unit, ByteOrder order) {
    const auto low = static_cast<unsigned char>(unit & 0xFFU);
    const auto high = static_cast<unsigned char>(unit >> 8U);
    const unsigned char bytes[2] = {order == ByteOrder::little ? low : high, order == ByteOrder::little ? high : low};
    std::uint16_t lane = 0;
    std::memcpy(&lane, bytes, sizeof lane);
    return lane;
}

}  // namespace

BlankFinder blankFinder() { return chooseBlankFinder(); }

Blank16Finder blank16Finder() { return chooseBlank16Finder(); }

Blank16Units blank16Units(ByteOrder order) {
    return {laneOf(0x20, order), laneOf(0x09, order), laneOf(CR, order), laneOf(LF, order)};
}

}  // namespace lnmap
