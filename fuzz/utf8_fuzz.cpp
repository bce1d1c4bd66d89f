// Fuzz target for the UTF-8 check: the fuzzer's text cut into spans of
// lengths its first byte seeds, each long one checked in parts of a size
// its second byte gives (by the helpers, beside the caller), against the
// library's answer for the whole. Any difference aborts.
//
//   byte 0: the seed of the span lengths;
//   byte 1: the part size, 1 to 64 bytes;
//   the rest: the text.
#include <utf8.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "files/text/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::mt19937 lengths(data[0]);
    const std::size_t part = 1 + data[1] % 64;
    const std::uint8_t* const text = data + 2;
    const std::size_t length = size - 2;
    const bool valid = utf8::is_valid(text, text + length);
    lnmap::files::Utf8Check check(part);
    for (std::size_t at = 0; at < length;) {
        const std::size_t n = std::min<std::size_t>(length - at, 1 + lengths() % (8 * part));
        check.add(text + at, n);
        at += n;
    }
    if (check.valid() != valid) {
        std::fprintf(stderr, "difference from the library: %s, parts of %zu bytes\n", valid ? "valid" : "not valid",
                     part);
        std::abort();
    }
    return 0;
}
