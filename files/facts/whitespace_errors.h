// Git's whitespace errors in a file's bytes, line by line as git diff
// --check finds them in the file added whole: trailing whitespace, a space
// before a tab in the indent, an indent of spaces a tab would make, a tab in
// the indent, and blank lines at the end. Lines end at LF, as git's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

// What the finder found.
struct WhitespaceErrors {
    // Each line with errors and their classes, in order, up to kMostListed;
    // lines counts them all.
    std::vector<std::pair<std::uint64_t, unsigned>> listed;
    std::uint64_t lines = 0;
    std::uint64_t ofClass[6] = {};     // lines with each class, by its bit's place
    std::uint64_t blankAtEofLine = 0;  // the first of the blank lines at the end (0: none)

    static constexpr std::size_t kMostListed = 65536;
    bool any() const { return lines != 0 || blankAtEofLine != 0; }
};

class WhitespaceFinder {
public:
    // stored: a CR right before LF is part of the line end, as git stores
    // the file (its text is normalized to LF).
    WhitespaceFinder(WhitespaceClasses classes, bool stored) : classes_(classes), stored_(stored) {}
    // The next bytes of the file.
    void add(const unsigned char* p, std::size_t n);
    // Its end: the last line, and the blank lines at the end.
    void ended();
    const WhitespaceErrors& errors() const { return errors_; }

private:
    void endLine(bool withLf);
    void takeIndent(const unsigned char*& p, const unsigned char* end);

    WhitespaceClasses classes_;
    bool stored_;
    WhitespaceErrors errors_;
    // The line read on: its number, length so far, its last three bytes
    // (tail_[0] the last; -1 where it has fewer).
    std::uint64_t line_ = 1;
    std::uint64_t length_ = 0;
    int tail_[3] = {-1, -1, -1};
    // Its indent: still being read, the place after its last tab, its
    // length, and what it shows.
    bool inIndent_ = true;
    std::uint64_t written_ = 0;
    std::uint64_t indent_ = 0;
    unsigned indentBits_ = 0;
    bool content_ = false;  // a byte that is not whitespace
    // The blank lines ending what was read: how many, and of the first two
    // lines of the file, their stored lengths (blank-at-eof does not count
    // them as git does not).
    std::uint64_t blankRun_ = 0;
    std::uint64_t firstLength_ = 0;
    bool secondEmpty_ = false;
    bool any_ = false;  // a byte read
};

}  // namespace lnmap::files
