#include "byte_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace lnmap {

namespace {

std::uint32_t halfSize;

// InputReader state.
unsigned char* inputStart;
std::uint32_t inputCount;
unsigned char* inputCursor;

// OutputWriter state.
unsigned char* outputStart;
unsigned char* outputCursor;

StreamErrors errors;

// Reads the next chunk into the input half, repeating interrupted reads.
// False at end of input, after a failure, and once either stream has failed.
bool refill() {
    inputCursor = inputStart;
    inputCount = 0;
    if (errors.read != 0 || errors.write != 0) return false;
    for (;;) {
        std::int32_t got = platform().readInput(inputStart, halfSize);
        if (got >= 0) {
            inputCount = std::min(static_cast<std::uint32_t>(got), halfSize);
            return inputCount > 0;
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
    inputStart = block;
    inputCursor = block;
    inputCount = 0;
    outputStart = block + halfSize;
    outputCursor = outputStart;
    errors = StreamErrors{0, 0};
}

unsigned char nextByte() {
    for (;;) {
        const unsigned char* end = inputStart + inputCount;
        while (inputCursor < end) {
            unsigned char b = *inputCursor++;
            if (b != 0) return b;
        }
        if (!refill()) return 0;
    }
}

unsigned char peekByte() {
    if (inputCursor < inputStart + inputCount) return *inputCursor;
    if (!refill()) return 0;
    return *inputCursor;
}

void putBytes(const unsigned char* bytes, std::int32_t count) {
    while (count > 0) {
        auto room = static_cast<std::int32_t>(outputStart + halfSize - outputCursor);
        std::int32_t take = std::min(count, room);
        std::memcpy(outputCursor, bytes, static_cast<std::size_t>(take));
        outputCursor += take;
        bytes += take;
        count -= take;
        if (outputCursor == outputStart + halfSize) flushOutput(static_cast<std::int32_t>(halfSize));
    }
}

std::int32_t pendingOutput() { return static_cast<std::int32_t>(outputCursor - outputStart); }

void flushOutput(std::int32_t n) {
    if (n <= 0) return;
    outputCursor = outputStart;
    if (errors.write != 0) return;
    // Short writes go on with the rest; interrupted ones are repeated.
    const unsigned char* from = outputStart;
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

}  // namespace lnmap
