// POSIX: plain read(2) and write(2) on descriptors 0 and 1. There is no text
// mode to switch off.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"

namespace lnmap {

namespace {

std::int32_t readStandardInput(unsigned char* into, std::uint32_t size) {
    ssize_t got = read(STDIN_FILENO, into, size);
    return got < 0 ? -errno : static_cast<std::int32_t>(got);
}

std::int32_t writeStandardOutput(const unsigned char* from, std::uint32_t size) {
    ssize_t put = write(STDOUT_FILENO, from, size);
    if (put < 0) return -errno;
    // A write that takes nothing of a non-empty buffer would be retried forever.
    if (put == 0) return -EIO;
    return static_cast<std::int32_t>(put);
}

void keepBinaryMode() {}

unsigned char* allocateWorkBlock(std::uint32_t size) { return static_cast<unsigned char*>(std::malloc(size)); }

const Platform posixPlatform = {readStandardInput, writeStandardOutput, keepBinaryMode, allocateWorkBlock};

}  // namespace

const Platform& systemPlatform() { return posixPlatform; }

}  // namespace lnmap
