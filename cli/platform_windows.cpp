// Windows: the C runtime's unbuffered _read and _write on descriptors 0 and 1,
// with both switched to binary mode first so that the runtime adds or removes
// no CR behind our back.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "cli/platform.h"

// Arguments reach main as typed: the runtime expands no wildcards.
extern "C" {
int _dowildcard = 0;
}

namespace lnmap {

namespace {

std::int32_t readStandardInput(unsigned char* into, std::uint32_t size) {
    int got = _read(0, into, size);
    if (got < 0) {
        // A pipe whose writer has gone is the end of input, not an error.
        if (errno == EPIPE) return 0;
        return -errno;
    }
    return got;
}

std::int32_t writeStandardOutput(const unsigned char* from, std::uint32_t size) {
    int put = _write(1, from, size);
    if (put < 0) return -errno;
    return put;
}

void switchToBinaryMode() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

const Platform windowsPlatform = {readStandardInput, writeStandardOutput, switchToBinaryMode, allocateKeptBlock};

}  // namespace

const Platform& systemPlatform() { return windowsPlatform; }

}  // namespace lnmap
