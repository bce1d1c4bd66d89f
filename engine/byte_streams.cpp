#include "byte_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace lnmap {

InputReader inputReader;
OutputWriter outputWriter;

namespace {

std::uint32_t blockSize = kWorkBlockSize;
std::uint32_t halfSize;
StreamErrors errors;

// Reads the next chunk into the input half, repeating interrupted reads.
// False at end of input, after a failure, and once either stream has failed.
bool refill() {
    inputReader.cursor = inputReader.start;
    inputReader.count = 0;
    if (errors.read != 0 || errors.write != 0) return false;
    for (;;) {
        std::int32_t got = platform().readInput(inputReader.start, halfSize);
        if (got >= 0) {
            inputReader.count = std::min(static_cast<std::uint32_t>(got), halfSize);
            return inputReader.count > 0;
        }
        if (-got != EINTR) {
            errors.read = -got;
            return false;
        }
    }
}

}  // namespace

void setUpStreams(unsigned char* block, std::uint32_t size) {
    halfSize = size / 2;
    inputReader = InputReader{block, 0, block};
    outputWriter = OutputWriter{block + halfSize, block + halfSize + halfSize, block + halfSize};
    errors = StreamErrors{0, 0};
}

unsigned char nextByte() {
    for (;;) {
        const unsigned char* end = inputReader.start + inputReader.count;
        while (inputReader.cursor < end) {
            unsigned char b = *inputReader.cursor++;
            if (b != 0) return b;
        }
        if (!refill()) return 0;
    }
}

unsigned char peekByte() {
    if (inputReader.cursor < inputReader.start + inputReader.count) return *inputReader.cursor;
    if (!refill()) return 0;
    return *inputReader.cursor;
}

void putBytes(const unsigned char* bytes, std::int32_t count) {
    while (count > 0) {
        auto room = static_cast<std::int32_t>(outputWriter.end - outputWriter.cursor);
        std::int32_t take = std::min(count, room);
        std::memcpy(outputWriter.cursor, bytes, static_cast<std::size_t>(take));
        outputWriter.cursor += take;
        bytes += take;
        count -= take;
        if (outputWriter.cursor == outputWriter.end) flushOutput(static_cast<std::int32_t>(halfSize));
    }
}

std::int32_t pendingOutput() { return static_cast<std::int32_t>(outputWriter.cursor - outputWriter.start); }

void flushOutput(std::int32_t n) {
    if (n <= 0) return;
    outputWriter.cursor = outputWriter.start;
    if (errors.write != 0) return;
    // Short writes go on with the rest; interrupted ones are repeated.
    const unsigned char* from = outputWriter.start;
    auto left = static_cast<std::uint32_t>(n);
    while (left > 0) {
        std::int32_t put = platform().writeOutput(from, left);
        if (put > 0) {
            auto taken = std::min(static_cast<std::uint32_t>(put), left);
            from += taken;
            left -= taken;
        } else if (put == 0) {
            errors.write = EIO;  // would otherwise retry forever
            return;
        } else if (-put != EINTR) {
            errors.write = -put;
            return;
        }
    }
}

StreamErrors streamErrors() { return errors; }

std::uint32_t workBlockSize() { return blockSize; }

void setWorkBlockSize(std::uint32_t size) { blockSize = size; }

}  // namespace lnmap
