// POSIX: plain read(2) and write(2) on descriptors 0 and 1. There is no text
// mode to switch off. A descriptor left non-blocking by whoever started us is
// waited on with poll(2) until it is ready, so a slow peer is no failure.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/platform.h"

namespace lnmap {

namespace {

// Whether err says the descriptor is merely not ready yet.
bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Sleeps until fd is ready for events, or reports why it never will be.
// Returns 0 when the call may be made again, else an error number.
int waitUntilReady(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, -1);
        if (ready > 0) {
            // Hang-ups and errors are told by the read or write made next,
            // as on a blocking descriptor.
            return (entry.revents & POLLNVAL) != 0 ? EBADF : 0;
        }
        if (ready < 0 && errno != EINTR && errno != EAGAIN) return errno;
    }
}

std::int32_t readStandardInput(unsigned char* into, std::uint32_t size) {
    for (;;) {
        ssize_t got = read(STDIN_FILENO, into, size);
        if (got >= 0) return static_cast<std::int32_t>(got);
        int err = errno;
        if (!wouldBlock(err)) return -err;
        err = waitUntilReady(STDIN_FILENO, POLLIN);
        if (err != 0) return -err;
    }
}

std::int32_t writeStandardOutput(const unsigned char* from, std::uint32_t size) {
    for (;;) {
        ssize_t put = write(STDOUT_FILENO, from, size);
        if (put >= 0) return static_cast<std::int32_t>(put);
        int err = errno;
        if (!wouldBlock(err)) return -err;
        err = waitUntilReady(STDOUT_FILENO, POLLOUT);
        if (err != 0) return -err;
    }
}

void keepBinaryMode() {}

const Platform posixPlatform = {readStandardInput, writeStandardOutput, keepBinaryMode, allocateKeptBlock};

}  // namespace

const Platform& systemPlatform() { return posixPlatform; }

}  // namespace lnmap
