// Fuzz target for trailing blanks: the blank finders of every kernel level
// the machine offers against a byte (or a UTF-16 unit) at a time, from every
// start, and the trimmer over the input cut into spans the fuzzer's data
// chooses, in bytes and in UTF-16 of either order, against a unit at a time
// model. Any difference aborts.
//
//   byte 0: bits 0-1 the encoding (bytes, UTF-16LE, UTF-16BE), bit 2 maps
//           the bytes onto blanks, line ends and letters, bit 3 keeps
//           Markdown's hard breaks;
//   byte 1: the seed of the span lengths;
//   the rest: the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/trailing_blanks.h"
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
    const bool keepBreaks = (data[0] & 8) != 0;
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
    // A line at a time: its text, its trailing blanks, its line end. A break
    // kept: blanks ending in two spaces, after text, before a line that holds
    // more than blanks, become two spaces.
    const std::size_t w = static_cast<std::size_t>(width);
    struct Line {
        std::size_t start, run, end, next;  // text [start, run), blanks [run, end), line end [end, next)
        bool text;                          // holds more than blanks
    };
    std::vector<Line> lines;
    for (std::size_t at = 0;;) {
        Line line{at, at, at, at, false};
        while (line.end < whole && !lineEnd(unitAt(line.end))) {
            if (!blank(unitAt(line.end))) {
                line.run = line.end + w;
                line.text = true;
            }
            line.end += w;
        }
        line.next = line.end;
        if (line.next < whole) {
            const bool pair = unitAt(line.next) == '\r' && line.next + w < whole && unitAt(line.next + w) == '\n';
            line.next += pair ? 2 * w : w;
        }
        lines.push_back(line);
        if (line.next == line.end) break;
        at = line.next;
    }
    std::string want;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& l = lines[n];
        want.append(text, l.start, l.run - l.start);
        const bool isBreak = keepBreaks && l.text && l.next != l.end && n + 1 < lines.size() && lines[n + 1].text &&
                             l.end - l.run >= 2 * w && unitAt(l.end - w) == ' ' && unitAt(l.end - 2 * w) == ' ';
        if (isBreak) want.append(text, l.end - 2 * w, 2 * w);
        want.append(text, l.end, l.next - l.end);
    }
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
        if (width == 2) {
            // The UTF-16 finder, from each of the first units and on from
            // each place found, against the units a model finds.
            const lnmap::Blank16Finder find = lnmap::chooseBlank16Finder();
            const lnmap::Blank16Units lanes = lnmap::blank16Units(order);
            const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
            const std::size_t units = whole / 2;
            std::vector<std::size_t> next16(units + 1, units);
            for (std::size_t i = units; i-- > 0;) {
                const bool here = i + 1 < units && blank(unitAt(2 * i)) && lineEnd(unitAt(2 * i + 2));
                next16[i] = here ? i : next16[i + 1];
            }
            for (std::size_t start = 0; start <= std::min<std::size_t>(units, 32); ++start) {
                for (std::size_t p = start; p <= units;) {
                    const auto found = static_cast<std::size_t>(find(begin + 2 * p, begin + whole, lanes) - begin) / 2;
                    if (found != next16[p]) differs("the UTF-16 finder", level);
                    if (found == units) break;
                    p = found + 1;
                }
            }
        }
        std::vector<unsigned char> hold(64);
        lnmap::files::BlankTrimmer trimmer(hold, width == 2, order, keepBreaks);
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
