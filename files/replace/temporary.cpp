#include "files/replace/temporary.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "files/system/system.h"

namespace lnmap::files {

namespace {
constexpr std::size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kDigits = 16;
}  // namespace

std::string newTemporaryName() {
    static std::atomic<std::uint64_t> made{0};
    static const std::uint64_t seed = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(t.tv_nsec) ^
               (static_cast<std::uint64_t>(t.tv_sec) << 20);
    }();
    const std::uint64_t n = seed ^ (made.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    char name[kPrefixLength + kDigits + 1];
    (void)std::snprintf(name, sizeof name, "%s%016llx", kTemporaryPrefix, static_cast<unsigned long long>(n));
    return name;
}

namespace {

// Gives a new file a name not taken: make(name) is tried with new names
// until it succeeds or fails other than by EEXIST, 100 times at most.
// Returns make's last answer (0 or a descriptor on success, -1 with errno).
template <class Make>
int underNewTemporaryName(std::string& name, Make make) {
    int made = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = newTemporaryName();
        made = make(name.c_str());
        if (made >= 0 || errno != EEXIST) break;
    }
    return made;
}

}  // namespace

int makeTemporaryFile(int folder, mode_t mode, std::string& name) {
    const int fd =
        underNewTemporaryName(name, [&](const char* given) { return sys().openUnnamed(folder, mode, given); });
    name.clear();  // it has none to the rest of the program until it is named
    if (fd >= 0) return fd;
    return underNewTemporaryName(name, [&](const char* given) {
        return sys().openat(folder, given, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
}

int nameTemporaryFile(int fd, int folder, std::string& name) {
    std::string given;
    const int linked =
        underNewTemporaryName(given, [&](const char* tried) { return sys().linkUnnamed(fd, folder, tried); });
    if (linked == 0) name = std::move(given);
    return linked;
}

bool isTemporaryName(const char* name) {
    if (std::strncmp(name, kTemporaryPrefix, kPrefixLength) != 0 || std::strlen(name) != kPrefixLength + kDigits)
        return false;
    return std::all_of(name + kPrefixLength, name + kPrefixLength + kDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace lnmap::files
