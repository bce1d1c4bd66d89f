// Buffered standard input and output over the two halves of the work block.
// The reader hands out one byte at a time with one byte of look-ahead; the
// writer collects bytes and writes them in blocks of exactly half the work block.
#pragma once

#include <cstdint>

namespace lnmap {

// The one working allocation: the first half takes input, the second output.
inline constexpr std::uint32_t kWorkBlockSize = 64000;

// The size a run allocates: kWorkBlockSize, unless a test shrinks it to reach
// the ends of the halves with little data.
std::uint32_t workBlockSize();
void setWorkBlockSize(std::uint32_t size);

// Gives the first half of block to the reader and the second to the writer.
void setUpStreams(unsigned char* block, std::uint32_t size);

// The reader's and writer's positions. The translation loop steps over runs
// of bytes by moving these cursors itself, within the invariants:
// input start <= cursor <= input start + count; output start <= cursor < end.
struct InputReader {
    unsigned char* start;
    std::uint32_t count;
    unsigned char* cursor;
};
struct OutputWriter {
    unsigned char* start;
    unsigned char* end;
    unsigned char* cursor;
};
extern InputReader inputReader;
extern OutputWriter outputWriter;

// InputReader.
// The next input byte that is not NUL, or 0 when the input is exhausted.
unsigned char nextByte();
// The byte at the cursor (NUL included) without consuming it, or 0 at the end.
unsigned char peekByte();

// OutputWriter.
// Appends count bytes, writing the output half out whenever it fills up.
void putBytes(const unsigned char* bytes, std::int32_t count);
// Bytes waiting in the output half.
std::int32_t pendingOutput();
// Writes the first n bytes of the output half and empties it; n = 0 does nothing.
void flushOutput(std::int32_t n);

// The first failure of each stream in this run, as the system's error number,
// or 0. After a failed read nothing more is read; after a failed write nothing
// more is read or written.
struct StreamErrors {
    int read;
    int write;
};
StreamErrors streamErrors();

}  // namespace lnmap
