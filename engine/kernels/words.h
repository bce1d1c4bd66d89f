// Bytes compared eight at a time in a 64-bit word, with integer operations
// alone: shared by the portable run copier and the portable kernels.
#pragma once

#include <cstdint>

namespace lnmap::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte set exactly where that byte is zero: no carry
// crosses bytes, so the answer holds for every byte.
constexpr std::uint64_t zeroBytes(std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & kHigh; }

// Each byte of the word set to b.
constexpr std::uint64_t everyByte(unsigned char b) { return kOnes * b; }

}  // namespace lnmap::words
