// Fuzz target for trailing blanks: the blank finder of every kernel level
// the machine offers against a byte at a time, from every start, and the
// trimmer over the input cut into spans the fuzzer's data chooses, in bytes
// and in UTF-16 of either order, against a unit at a time model. Any
// difference aborts.
//
//   byte 0: bits 0-1 the encoding (bytes, UTF-16LE, UTF-16BE), bit 2 maps
//           the bytes onto blanks, line ends and letters;
//   byte 1: the seed of the span lengths;
//   the rest: the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "files/text/blank_trimmer.h"
#include "harness/differential.h"

namespace {

using lnmap::ByteOrder;

[[noreturn]] void differs(const char* what, lnmap::KernelLevel level) {
    std::fprintf(stderr, "difference from the model: %s at level %s\n", what, lnmap::levelName(level));
    std::abort();
}

bool blank(unsigned u) { return u == ' ' || u == '\t'; }
bool lineEnd(unsigned u) { return u == '\r' || u == '\n'; }

struct Collect final : lnmap::files::TrimmedOutput {
    std::string text;
    int write(const unsigned char* from, std::size_t size) override {
        text.append(reinterpret_cast<const char*>(from), size);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int encoding = data[0] & 3;
    if (encoding == 3) return 0;
    const bool mapped = (data[0] & 4) != 0;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (mapped) {
        const char alphabet[] = {' ', '\t', '\r', '\n', 'a', 0};
        for (char& c : text) c = alphabet[static_cast<unsigned char>(c) % 6];
    }
    const int width = encoding == 0 ? 1 : 2;
    const ByteOrder order = encoding == 2 ? ByteOrder::big : ByteOrder::little;
    // The model, a unit at a time (an odd byte at the end is passed on).
    const std::size_t whole = text.size() - text.size() % static_cast<std::size_t>(width);
    auto unitAt = [&](std::size_t at) -> unsigned {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
        if (width == 1) return p[0];
        return order == ByteOrder::little ? p[0] | unsigned{p[1]} << 8 : unsigned{p[0]} << 8 | p[1];
    };
    std::string want;
    std::size_t blanks = 0;  // the bytes of blanks at want's end
    for (std::size_t at = 0; at < whole; at += static_cast<std::size_t>(width)) {
        const unsigned u = unitAt(at);
        if (lineEnd(u)) want.resize(want.size() - blanks);
        blanks = blank(u) ? blanks + static_cast<std::size_t>(width) : 0;
        want.append(text, at, static_cast<std::size_t>(width));
    }
    want.resize(want.size() - blanks);
    want.append(text, whole, std::string::npos);

    // The model's next place from each start: a blank with CR or LF after it.
    std::vector<std::size_t> next(text.size() + 1, text.size());
    for (std::size_t i = text.size(); i-- > 0;) {
        const bool here = i + 1 < text.size() && blank(static_cast<unsigned char>(text[i])) &&
                          lineEnd(static_cast<unsigned char>(text[i + 1]));
        next[i] = here ? i : next[i + 1];
    }
    for (lnmap::KernelLevel level : lnmap::kLevels) {
        if (!lnmap::levelOffered(level)) continue;
        const lnmap::testing::LevelCap cap(level);
        if (width == 1) {
            // From each of the first starts (every alignment of a block),
            // and on from each place found, as the trimmer goes.
            const lnmap::BlankFinder find = lnmap::chooseBlankFinder();
            const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
            const std::size_t n = text.size();
            for (std::size_t start = 0; start <= std::min<std::size_t>(n, 64); ++start) {
                for (std::size_t p = start; p <= n;) {
                    const std::size_t found = static_cast<std::size_t>(find(begin + p, begin + n) - begin);
                    if (found != next[p]) differs("the finder", level);
                    if (found == n) break;
                    p = found + 1;
                }
            }
        }
        std::vector<unsigned char> hold(64);
        lnmap::files::BlankTrimmer trimmer(hold, width == 2, order);
        Collect out;
        std::minstd_rand spans(data[1]);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min(text.size() - at, 1 + static_cast<std::size_t>(spans() % 97));
            if (trimmer.feed(reinterpret_cast<const unsigned char*>(text.data() + at), n, out) != 0)
                differs("a feed failed", level);
            at += n;
        }
        if (trimmer.finish(out) != 0 || out.text != want) differs("the trimmer", level);
    }
    return 0;
}
