// How the engine calls a block kernel and a run copier: the function types
// alone, so that the engine's faces can hold a chosen kernel without the
// kernels' headers and intrinsics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lnmap {

struct BulkRun {
    const unsigned char* in;  // next input byte
    unsigned char* out;       // next output byte
};

// Advances run over whole blocks while it may load and store within inEnd
// and outEnd, and stops before a NUL byte (at the latest before the block that
// holds it). Bytes stored past the returned output position are scratch. A
// source line end is never split: the bytes taken end with a whole one or none
// of it.
using BulkKernel = void (*)(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd);

// Copies at most limit bytes from src to dst, stopping before the first
// that is 0 or stop, and returns the bytes copied; it may load readable
// bytes from src and store writable bytes at dst (scratch past the count).
using RunCopier = std::size_t (*)(const unsigned char* src, std::size_t limit, std::size_t readable, unsigned char* dst,
                                  std::size_t writable, unsigned char stop);

// What a UTF-16 block kernel writes: the units CR and LF as 16-bit lanes
// hold them when loaded from the file (its byte order, read on this
// machine), and by kind >> 1 (lone LF, lone CR, pair) the bytes each line end
// becomes and their count (2 or 4); place 3 is no line end (nothing).
struct Units16Plan {
    std::uint16_t cr;
    std::uint16_t lf;
    unsigned char outputs[4][4];
    std::ptrdiff_t lengths[4];
};

// As BulkKernel, over whole UTF-16 units from run.in, stopping before a
// block that holds a NUL unit; a pair is never split.
using Units16Kernel = void (*)(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd,
                               const Units16Plan& plan);

// The first byte in [p, end - 1) that is a space or a tab with CR or LF
// right after it; end where there is none. It may load only [p, end).
using BlankFinder = const unsigned char* (*)(const unsigned char* p, const unsigned char* end);

// The UTF-16 units a blank finder looks for, as 16-bit lanes hold them when
// loaded from the file (its byte order, read on this machine).
struct Blank16Units {
    std::uint16_t space;
    std::uint16_t tab;
    std::uint16_t cr;
    std::uint16_t lf;
};

// As BlankFinder, in whole units from p: the first unit in [p, end - 2)
// that is a space or a tab with CR or LF right after it; end where there is
// none. It may load only [p, end).
using Blank16Finder = const unsigned char* (*)(const unsigned char* p, const unsigned char* end,
                                               const Blank16Units& units);

}  // namespace lnmap
