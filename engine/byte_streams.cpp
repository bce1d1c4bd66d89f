/*
 * Moves bytes between a ByteIo and the two halves of one block. Input is pulled a chunk at a time
 * through refill; output gathers until its half is full. Both sides share errors_, so a failed
 * write also ends the input. setUpStreams must come first, and a partly filled output half waits
 * for flushOutput.
 */
#include "engine/byte_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lnmap {

// Reads the next chunk into the input half, repeating interrupted reads.
// False at end of input, after a failure, and once either stream has failed.
bool ByteStreams::refill() {
    // Emptied before the error check, so after a failure the reader holds no stale bytes.
    inputReader.cursor = inputReader.start;
    inputReader.count = 0;
    if (errors_.read != 0 || errors_.write != 0) return false;
    for (;;) {
        std::int32_t got = io_.read(io_.context, inputReader.start, halfSize_);
        if (got >= 0) {
            inputReader.count = std::min(static_cast<std::uint32_t>(got), halfSize_);
            return inputReader.count > 0;
        }
        if (-got != EINTR) {
            errors_.read = -got;
            return false;
        }
    }
}

void ByteStreams::setUpStreams(unsigned char* block, std::uint32_t size) {
    halfSize_ = size / 2;
    inputReader = InputReader{block, 0, block};
    outputWriter = OutputWriter{block + halfSize_, block + halfSize_ + halfSize_, block + halfSize_};
    errors_ = StreamErrors{0, 0};
}

unsigned char ByteStreams::nextByte() {
    for (;;) {
        const unsigned char* end = inputReader.start + inputReader.count;
        while (inputReader.cursor < end) {
            unsigned char b = *inputReader.cursor++;
            if (b != 0) return b;
        }
        // Also reached when a chunk held only NULs, so 0 means the end or a failure.
        if (!refill()) return 0;
    }
}

unsigned char ByteStreams::peekByte() {
    if (inputReader.cursor < inputReader.start + inputReader.count) return *inputReader.cursor;
    // This overwrites the input half: bytes before the cursor are gone afterwards.
    if (!refill()) return 0;
    return *inputReader.cursor;
}

void ByteStreams::putBytes(const unsigned char* bytes, std::int32_t count) {
    while (count > 0) {
        auto room = static_cast<std::int32_t>(outputWriter.end - outputWriter.cursor);
        std::int32_t take = std::min(count, room);
        std::memcpy(outputWriter.cursor, bytes, static_cast<std::size_t>(take));
        outputWriter.cursor += take;
        bytes += take;
        count -= take;
        // Flushing at once keeps room above 0: with 10 free and 25 to put, 10 fill the half, it is
        // written, and 15 follow.
        if (outputWriter.cursor == outputWriter.end) flushOutput(static_cast<std::int32_t>(halfSize_));
    }
}

std::int32_t ByteStreams::pendingOutput() const {
    return static_cast<std::int32_t>(outputWriter.cursor - outputWriter.start);
}

void ByteStreams::flushOutput(std::int32_t n) {
    if (n <= 0) return;
    // Reset even after a failed write: the bytes are dropped, but putBytes still finds room and
    // finishes.
    outputWriter.cursor = outputWriter.start;
    if (errors_.write != 0) return;
    // Short writes go on with the rest; interrupted ones are repeated.
    errors_.write =
        writeAll([this](const unsigned char* from,
                        std::size_t size) { return io_.write(io_.context, from, static_cast<std::uint32_t>(size)); },
                 outputWriter.start, static_cast<std::size_t>(n));
}

}  // namespace lnmap
