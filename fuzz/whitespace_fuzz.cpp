// Fuzz target for git's whitespace classes and line lengths: the finder fed
// in spans the fuzzer's data chooses against a whole-line model of git diff
// --check's rules (and its count of blank lines at the end), the fixer's
// output the same for every way of cutting its input, and the line length
// finder against a model of columns. Any difference aborts.
//
//   byte 0: the classes (bits of WhitespaceClasses; tab-in-indent with
//           indent-with-non-tab is not taken, as git refuses it);
//   byte 1: bits 0-3 the tab width less one, bit 4 a CR before LF is the
//           line end, bit 5 maps the bytes onto whitespace, LF and letters;
//   byte 2: the seed of the span lengths;
//   the rest: the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "files/facts/line_lengths.h"
#include "files/facts/whitespace_errors.h"
#include "files/text/whitespace_fixer.h"

namespace {

using lnmap::files::WhitespaceClasses;

[[noreturn]] void differs(const char* what) {
    std::fprintf(stderr, "difference from the model: %s\n", what);
    std::abort();
}

bool space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Collect final : lnmap::files::TrimmedOutput {
    std::string text;
    int write(const unsigned char* from, std::size_t size) override {
        text.append(reinterpret_cast<const char*>(from), size);
        return 0;
    }
};

// Each line's classes as git judges a whole line.
unsigned lineModel(std::string line, bool withLf, const WhitespaceClasses& c, bool crIsLineEnd) {
    if (withLf && crIsLineEnd && !line.empty() && line.back() == '\r') line.pop_back();
    if (c.has(WhitespaceClasses::crAtEol) && !line.empty() && line.back() == '\r') line.pop_back();
    unsigned bits = 0;
    std::size_t trailing = line.size();
    if (c.has(WhitespaceClasses::blankAtEol)) {
        while (trailing > 0 && space(static_cast<unsigned char>(line[trailing - 1]))) --trailing;
        if (trailing < line.size()) bits |= WhitespaceClasses::blankAtEol;
    }
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i < trailing; ++i) {
        if (line[i] == ' ') continue;
        if (line[i] != '\t') break;
        if (c.has(WhitespaceClasses::spaceBeforeTab) && written < i) {
            bits |= WhitespaceClasses::spaceBeforeTab;
        } else if (c.has(WhitespaceClasses::tabInIndent)) {
            bits |= WhitespaceClasses::tabInIndent;
        }
        written = i + 1;
    }
    if (c.has(WhitespaceClasses::indentWithNonTab) && i - written >= c.tabWidth)
        bits |= WhitespaceClasses::indentWithNonTab;
    return bits;
}

// The first of the blank lines at the end as git counts them (0: none), in
// the text as git stores it.
std::uint64_t blankAtEofModel(const std::string& stored) {
    if (stored.empty()) return 0;
    std::uint64_t lines = 0;
    for (char ch : stored) lines += ch == '\n' ? 1 : 0;
    if (stored.back() != '\n') ++lines;
    auto ptr = static_cast<std::ptrdiff_t>(stored.size()) - 1;
    if (stored[static_cast<std::size_t>(ptr)] == '\n') --ptr;
    std::uint64_t count = 0;
    while (0 < ptr) {
        std::ptrdiff_t prev = ptr;
        while (prev >= 0 && stored[static_cast<std::size_t>(prev)] != '\n') --prev;
        bool blank = true;
        for (std::ptrdiff_t k = prev + 1; k <= ptr; ++k)
            blank = blank && space(static_cast<unsigned char>(stored[static_cast<std::size_t>(k)]));
        if (!blank) break;
        ++count;
        ptr = prev - 1;
    }
    return count != 0 ? lines - count + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    WhitespaceClasses classes;
    classes.bits = data[0] & 0x3F;
    if (classes.has(WhitespaceClasses::tabInIndent) && classes.has(WhitespaceClasses::indentWithNonTab)) return 0;
    classes.tabWidth = (data[1] & 15U) + 1;
    const bool crIsLineEnd = (data[1] & 16) != 0;
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    if ((data[1] & 32) != 0) {
        const char alphabet[] = {' ', '\t', '\r', '\n', 'a', '\v', ' ', '\n'};
        for (char& ch : text) ch = alphabet[static_cast<unsigned char>(ch) % 8];
    }
    std::mt19937 random(data[2]);
    std::vector<std::size_t> cuts;  // span lengths
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, random() % 9);
        cuts.push_back(n);
        at += n;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());

    // The finder, cut into spans, against the model.
    lnmap::files::WhitespaceFinder finder(classes, crIsLineEnd);
    std::size_t at = 0;
    for (std::size_t n : cuts) {
        finder.add(bytes + at, n);
        at += n;
    }
    finder.ended();
    std::vector<std::pair<std::uint64_t, unsigned>> expected;
    std::string stored;
    std::uint64_t line = 1;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        const bool withLf = lf != std::string::npos;
        std::string content = text.substr(start, (withLf ? lf : text.size()) - start);
        if (const unsigned bits = lineModel(content, withLf, classes, crIsLineEnd); bits != 0)
            expected.emplace_back(line, bits);
        if (withLf && crIsLineEnd && !content.empty() && content.back() == '\r') content.pop_back();
        stored += content + (withLf ? "\n" : "");
        ++line;
        start = withLf ? lf + 1 : text.size();
    }
    const lnmap::files::WhitespaceErrors& found = finder.errors();
    if (found.listed != expected) differs("the lines with errors");
    const std::uint64_t eof = classes.has(WhitespaceClasses::blankAtEof) ? blankAtEofModel(stored) : 0;
    if (found.blankAtEofLine != eof) differs("the blank lines at the end");

    // The fixer: the same output however its input is cut.
    lnmap::files::WhitespaceFixer whole(classes, crIsLineEnd);
    Collect once;
    if (whole.feed(bytes, text.size(), once) != 0 || whole.finish(once) != 0) differs("the fixer failed");
    lnmap::files::WhitespaceFixer cut(classes, crIsLineEnd);
    Collect pieces;
    at = 0;
    for (std::size_t n : cuts) {
        if (cut.feed(bytes + at, n, pieces) != 0) differs("the fixer failed on a span");
        at += n;
    }
    if (cut.finish(pieces) != 0) differs("the fixer failed at the end");
    if (once.text != pieces.text) differs("the fixer's output cut into spans");
    if (whole.written() != once.text.size()) differs("the fixer's count of bytes written");

    // Line lengths against a model of columns.
    const std::uint64_t most = data[2] % 24 + 1;
    lnmap::files::LineLengthFinder lengths(most, classes.tabWidth);
    at = 0;
    for (std::size_t n : cuts) {
        lengths.add(bytes + at, n);
        at += n;
    }
    lengths.ended();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> longer;
    line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const std::size_t lf = text.find('\n', start);
        std::string content = text.substr(start, (lf != std::string::npos ? lf : text.size()) - start);
        if (lf != std::string::npos && !content.empty() && content.back() == '\r') content.pop_back();
        std::uint64_t columns = 0;
        for (char ch : content) {
            const auto u = static_cast<unsigned char>(ch);
            if (u == '\t') {
                columns = (columns / classes.tabWidth + 1) * classes.tabWidth;
            } else if ((u & 0xC0) != 0x80) {
                ++columns;
            }
        }
        if (columns > most) longer.emplace_back(line, columns);
        start = lf != std::string::npos ? lf + 1 : text.size();
    }
    if (lengths.found().listed != longer) differs("the long lines");
    return 0;
}
