// Buffered input and output over the two halves of a run's work block. The
// reader hands out one byte at a time with one byte of look-ahead; the writer
// collects bytes and writes them in blocks of exactly half the work block.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace lnmap {

// The one working allocation: the first half takes input, the second output.
inline constexpr std::uint32_t kWorkBlockSize = 64000;

// Where a run's bytes come from and go to. read takes up to size bytes and
// returns the number read (0 at end of input) or the negated error number of
// a failure; write puts up to size bytes and returns the number written or
// the negated error number. A write that takes nothing of a non-empty buffer
// is a failure, EIO, decided here alone (it would otherwise be retried
// forever). context is theirs.
struct ByteIo {
    std::int32_t (*read)(void* context, unsigned char* into, std::uint32_t size);
    std::int32_t (*write)(void* context, const unsigned char* from, std::uint32_t size);
    void* context;
};

// Writes size bytes through write(from, size), which answers the number of
// bytes taken or the negated error number, going on after short and
// interrupted writes. Returns 0, or the error number: EIO where a write
// takes nothing, which would otherwise be retried forever.
template <class Write>
int writeAll(Write write, const unsigned char* from, std::size_t size) {
    while (size > 0) {
        const auto put = write(from, size);
        if (put > 0) {
            const auto taken = static_cast<std::size_t>(put) < size ? static_cast<std::size_t>(put) : size;
            from += taken;
            size -= taken;
        } else if (put == 0) {
            return EIO;
        } else if (-put != EINTR) {
            return static_cast<int>(-put);
        }
    }
    return 0;
}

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

// The first failure of each stream in a run, as the system's error number,
// or 0. After a failed read nothing more is read; after a failed write nothing
// more is read or written.
struct StreamErrors {
    int read;
    int write;
};

// One run's reader and writer over one ByteIo. Runs share nothing.
class ByteStreams {
public:
    explicit ByteStreams(const ByteIo& io) : io_(io) {}

    // Gives the first half of block to the reader and the second to the writer.
    void setUpStreams(unsigned char* block, std::uint32_t size);

    // InputReader.
    // The next input byte that is not NUL, or 0 when the input is exhausted.
    unsigned char nextByte();
    // The byte at the cursor (NUL included) without consuming it, or 0 at the end.
    unsigned char peekByte();

    // OutputWriter.
    // Appends count bytes, writing the output half out whenever it fills up.
    void putBytes(const unsigned char* bytes, std::int32_t count);
    // Bytes waiting in the output half.
    std::int32_t pendingOutput() const;
    // Writes the first n bytes of the output half and empties it; n = 0 does nothing.
    void flushOutput(std::int32_t n);

    StreamErrors streamErrors() const { return errors_; }

    InputReader inputReader{};
    OutputWriter outputWriter{};

private:
    bool refill();

    ByteIo io_;
    std::uint32_t halfSize_ = 0;
    StreamErrors errors_{};
};

}  // namespace lnmap
