// Shuffle tables for blocks with many line ends, for a vector family whose
// byte shuffle gives 0 for an index with the top bit set (x86 pshufb; ARM
// tbl does the same for any index past the table).
#pragma once

#include <array>

#include "engine/kernels/families.h"

namespace lnmap::kernels {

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

alignas(64) inline constexpr auto kDropTable = makeDropTable();
alignas(64) inline constexpr auto kSpreadTable = makeSpreadTable();

}  // namespace lnmap::kernels
