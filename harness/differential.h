// Runs the filter's translation and the byte-at-a-time model over the same
// scripted input and output, and compares everything observable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels/bulk.h"
#include "engine/utf16_line_ends.h"
#include "harness/scripted_io.h"

namespace lnmap::testing {

// A count for each kernel level, by its place in the list.
using LevelCounts = std::array<std::uint64_t, std::size(kLevels)>;

// Caps the kernel level for its lifetime, and puts the cap back as it found
// it however the scope ends (a failed assertion returns early).
class LevelCap {
public:
    explicit LevelCap(KernelLevel level) : previous_(capLevel(level)) {}
    ~LevelCap() { capLevel(previous_); }
    LevelCap(const LevelCap&) = delete;
    LevelCap& operator=(const LevelCap&) = delete;

private:
    KernelLevel previous_;
};

struct Scenario {
    LineEnd from = kDos;
    LineEnd to = kUnix;
    std::vector<ReadStep> reads;
    std::vector<WriteStep> writes;
    bool refuseAllocation = false;
    std::uint32_t blockSize = 64000;
};

// Empty when both runs agree on status, stream errors, the order of read and
// write calls, every read's size and every write's bytes; otherwise what differs.
// Done once for each kernel level the machine offers, or each of the fuzz
// focus (prefixed by the level).
// ran (when given) gets one more at each level whose block kernel took any
// of the input.
std::string compareWithModel(const Scenario& scenario, LevelCounts* ran = nullptr);

// Builds a scenario from arbitrary bytes (the fuzzer's input):
//   byte 0: source (mod 3), byte 1: target (mod 3),
//   byte 2: bit 0 maps data bytes onto a small alphabet dense in CR, LF and NUL,
//           bit 1 refuses the allocation, bits 2-3 choose a write behaviour
//           (all taken, short writes, one failure, interruptions); the work
//           block is 2048 bytes, so that little data reaches the end of a
//           half, unless bit 4 asks for the real size,
//   byte 3: parameter of the write behaviour,
//   then reads, each a control byte and its data taken from what follows.
Scenario decodeScenario(const std::uint8_t* data, std::size_t size);

// A random scenario of up to maxBytes of input: line ends as dense as in
// lines of 1 to 400 bytes among ordinary, high and NUL bytes; reads from one
// byte to a full half, empty, interrupted and failed ones; short,
// interrupted and failed writes; now and then a small work block or none.
Scenario randomScenario(std::mt19937_64& random, std::size_t maxBytes);

// LNMAP_FUZZ_CONVERSIONS=from:to[,from:to...] (names mac, dos, os2, unix)
// keeps scenarios on the listed conversions, and LNMAP_FUZZ_LEVELS=name[,...]
// compares only the listed kernel levels with the model, so that a changed
// kernel can be given a count of executions of its own. Reads both; false,
// after a message, where one is malformed or names a level not offered here.
bool readFuzzFocus();
void keepToFocus(Scenario& scenario, unsigned pick);

// The block converter of line ends as files hold them: an input, the cuts
// between its spans (ascending), a source set and a target.
struct ConverterCase {
    std::string input;
    std::vector<std::size_t> cuts;
    unsigned sources = 0;
    LineEnd target = kUnix;
};

// Empty when the converter at each level offered (and in LNMAP_FUZZ_LEVELS)
// gives the model's output and counts; otherwise what differs. ran (when
// given) gets one more at each level whose block kernels took any input.
std::string compareConverterWithModel(const ConverterCase& c, LevelCounts* ran = nullptr);
// From arbitrary bytes: byte 0 the source set (mod 8), byte 1 the target
// (mod 3), byte 2 bit 0 maps data onto a small alphabet dense in CR, LF and
// NUL; then pairs of a cut length and that many data bytes.
ConverterCase decodeConverterCase(const std::uint8_t* data, std::size_t size);
// A random case of up to maxBytes: mixed line ends, CR CR LF, NUL and high
// bytes, cut into spans of one byte to the whole.
ConverterCase randomConverterCase(std::mt19937_64& random, std::size_t maxBytes);

// The UTF-16 converter and counter the same way, over text in a byte order.
struct Utf16Case {
    ConverterCase units;  // input, cuts (at any byte), source set, target
    ByteOrder order = ByteOrder::little;
};
std::string compareUtf16ConverterWithModel(const Utf16Case& c, LevelCounts* ran = nullptr);
// From arbitrary bytes: byte 0 the source set (mod 8), byte 1 the target
// (mod 3), byte 2 bit 0 the byte order, bit 1 units from a small alphabet
// dense in CR, LF and NUL units and in units one of whose bytes is 0D or
// 0A; then pairs of a cut length and that many data bytes.
Utf16Case decodeUtf16Case(const std::uint8_t* data, std::size_t size);
// A random case of up to maxBytes: lines of units ending in every kind of
// line end, NUL units, units with a byte 0D or 0A, now and then an odd
// last byte; cut at odd and even places.
Utf16Case randomUtf16Case(std::mt19937_64& random, std::size_t maxBytes);

}  // namespace lnmap::testing
