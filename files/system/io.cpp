#include "files/system/io.h"

#include <cerrno>
#include <cstdlib>

#include "files/system/system.h"

namespace lnmap::files {

namespace {

template <class Read>
ssize_t retried(const std::atomic<int>* stop, Read read) {
    for (;;) {
        if (stopped(stop)) {
            errno = EINTR;
            return -1;
        }
        const ssize_t got = read();
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

ssize_t readSome(int fd, void* into, std::size_t size, const std::atomic<int>* stop) {
    return retried(stop, [&] { return sys().read(fd, into, size); });
}

bool readAtBesideRead() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

ssize_t readSomeAt(int fd, void* into, std::size_t size, off_t at, const std::atomic<int>* stop) {
    return retried(stop, [&] { return sys().pread(fd, into, size, at); });
}

int resolvePath(const std::string& path, std::string& resolved) {
    char* answer = sys().realpath(path.c_str());
    if (answer == nullptr) return errno;
    resolved = answer;
    std::free(answer);
    return 0;
}

}  // namespace lnmap::files
