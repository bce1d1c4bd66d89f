// Fuzz target for the UTF-8 check: the fuzzer's text cut into spans of
// lengths its first byte seeds, each long one checked in parts of a size
// its second byte gives (by the helpers, beside the caller), against the
// library's answer for the whole. Any difference aborts.
//
//   byte 0: the seed of the span lengths;
//   byte 1: the part size, 1 to 64 bytes (its low six bits), and whether
//           the helpers read the spans again from a file that holds the
//           text (its high bit);
//   the rest: the text.
#include <sys/mman.h>
#include <unistd.h>
#include <utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "files/encoding/text_encoding.h"

namespace {

// A file in memory that holds the text, for the helpers to read again.
int fileOf(const std::uint8_t* text, std::size_t length) {
    static const int fd = memfd_create("utf8-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, text, length, 0) != static_cast<ssize_t>(length)) {
        std::perror("utf8 fuzz: the text's file");
        std::abort();
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::mt19937 lengths(data[0]);
    const std::size_t part = 1 + data[1] % 64;
    const std::uint8_t* const text = data + 2;
    const std::size_t length = size - 2;
    const bool valid = utf8::is_valid(text, text + length);
    const int fd = (data[1] & 0x80) != 0 ? fileOf(text, length) : -1;
    lnmap::files::Utf8Check check(part);
    for (std::size_t at = 0; at < length;) {
        const std::size_t n = std::min<std::size_t>(length - at, 1 + lengths() % (8 * part));
        check.begin(text + at, n, {fd, static_cast<std::int64_t>(at)});
        check.end();
        at += n;
    }
    if (check.valid() != valid) {
        std::fprintf(stderr, "difference from the library: %s, parts of %zu bytes\n", valid ? "valid" : "not valid",
                     part);
        std::abort();
    }
    return 0;
}
