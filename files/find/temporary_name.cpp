/*
 * Makes and recognises names of one form: the prefix, then 16 lowercase hex digits of a 64-bit
 * number. Maker and check share the prefix and length, and must change together.
 */
#include "files/find/temporary_name.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
    // An odd factor gives different counts different products modulo 2^64, and XOR with the fixed
    // seed keeps them different.
    const std::uint64_t n = seed ^ (made.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    char name[kPrefixLength + kDigits + 1];
    (void)std::snprintf(name, sizeof name, "%s%016llx", kTemporaryPrefix, static_cast<unsigned long long>(n));
    return name;
}

bool isTemporaryName(const char* name) {
    // The prefix alone is not enough: a longer or shorter name is somebody else's.
    if (std::strncmp(name, kTemporaryPrefix, kPrefixLength) != 0 || std::strlen(name) != kPrefixLength + kDigits)
        return false;
    return std::all_of(name + kPrefixLength, name + kPrefixLength + kDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace lnmap::files
