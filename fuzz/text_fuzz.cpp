// Fuzz target for git's test for text: the fuzzer's bytes fed to the test in
// pieces of lengths its first byte seeds, as bytes and as UTF-16 units of
// either order, against git's counts taken a byte (a unit) at a time. Any
// difference aborts.
//
//   byte 0: the seed of the piece lengths;
//   the rest: the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"
#include "files/text/git_text_test.h"

namespace {

// Git's counts, a unit at a time: binary by a NUL, or by more than one
// control character to 128 printable ones (a final ^Z counted as neither).
bool modelBinary(const std::uint8_t* bytes, std::size_t size, int width, bool little) {
    std::uint64_t printable = 0;
    std::uint64_t controls = 0;
    unsigned last = 0x100;
    for (std::size_t i = 0; i + static_cast<std::size_t>(width) <= size; i += static_cast<std::size_t>(width)) {
        const unsigned first = bytes[i];
        const unsigned second = width == 1 ? 0U : bytes[i + 1];
        const unsigned c = width == 1 ? first : little ? first | second << 8 : first << 8 | second;
        last = c;
        if (c == 0) return true;
        if (c == '\r' || c == '\n') continue;
        if (c == 127 || (c < 32 && c != '\b' && c != '\t' && c != 033 && c != '\f')) {
            ++controls;
        } else {
            ++printable;
        }
    }
    if (last == 032) --controls;
    return (printable >> 7) < controls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t* const content = data + 1;
    const std::size_t length = size - 1;
    for (int form = 0; form < 3; ++form) {
        const bool units = form != 0;
        const bool little = form == 1;
        const lnmap::ByteOrder order = little ? lnmap::ByteOrder::little : lnmap::ByteOrder::big;
        // Whole units only, as a UTF-16 file is.
        const std::size_t fed = units ? length & ~std::size_t{1} : length;
        lnmap::files::GitTextTest test = units ? lnmap::files::GitTextTest(order) : lnmap::files::GitTextTest();
        lnmap::LineEndCounter bytes;
        lnmap::Utf16LineEndCounter unitCounts(order);
        std::mt19937 lengths(data[0]);
        for (std::size_t at = 0; at < fed;) {
            const std::size_t n = std::min<std::size_t>(fed - at, lengths() % 200);
            test.add(content + at, n);
            bytes.add(content + at, n);
            unitCounts.add(content + at, n);
            at += n;
        }
        const bool binary = test.binary(units ? unitCounts.counts() : bytes.counts());
        if (binary != modelBinary(content, fed, units ? 2 : 1, little)) {
            std::fprintf(stderr, "difference from git's counts: %s, %s\n",
                         units ? little ? "UTF-16LE" : "UTF-16BE" : "bytes", binary ? "binary" : "text");
            std::abort();
        }
    }
    return 0;
}
