#include "files/facts/whitespace_errors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lnmap::files {

namespace {

// Whitespace to git: space, tab, CR and LF (not VT or FF).
bool isGitSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr unsigned kPlace[] = {WhitespaceClasses::blankAtEol,     WhitespaceClasses::blankAtEof,
                               WhitespaceClasses::spaceBeforeTab, WhitespaceClasses::indentWithNonTab,
                               WhitespaceClasses::tabInIndent,    WhitespaceClasses::crAtEol};

}  // namespace

// The indent: spaces and tabs from the line's start, each tab after a
// space a space before tab, else (where asked) a tab in the indent.
void WhitespaceFinder::takeIndent(const unsigned char*& p, const unsigned char* end) {
    for (; p < end; ++p) {
        if (*p == ' ') {
            ++indent_;
            continue;
        }
        if (*p != '\t') {
            inIndent_ = false;
            return;
        }
        if (classes_.has(WhitespaceClasses::spaceBeforeTab) && written_ < indent_) {
            indentBits_ |= WhitespaceClasses::spaceBeforeTab;
        } else if (classes_.has(WhitespaceClasses::tabInIndent)) {
            indentBits_ |= WhitespaceClasses::tabInIndent;
        }
        ++indent_;
        written_ = indent_;
    }
}

void WhitespaceFinder::add(const unsigned char* p, std::size_t n) {
    const unsigned char* const end = p + n;
    if (n != 0) any_ = true;
    while (p < end) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const unsigned char* stop = lf != nullptr ? lf : end;
        const unsigned char* at = p;
        if (inIndent_) {
            takeIndent(at, stop);
            if (!inIndent_ && !isGitSpace(*at)) content_ = true;
        }
        // Content past the indent: looked for only where the indent ended
        // at other whitespace (a CR).
        for (; !content_ && at < stop; ++at) content_ = !isGitSpace(*at);
        const auto size = static_cast<std::size_t>(stop - p);
        for (std::size_t k = std::min<std::size_t>(size, 3); k != 0; --k) {
            tail_[2] = tail_[1];
            tail_[1] = tail_[0];
            tail_[0] = stop[-static_cast<std::ptrdiff_t>(k)];
        }
        length_ += size;
        p = stop;
        if (lf != nullptr) {
            endLine(true);
            ++p;
        }
    }
}

void WhitespaceFinder::endLine(bool withLf) {
    // The line as git judges it: a CR before its LF gone where git stores
    // LF alone, or where cr-at-eol leaves it out.
    std::uint64_t length = length_;
    std::size_t end = 0;  // the line's last byte, in tail_
    const bool storedCr = withLf && stored_ && length != 0 && tail_[0] == '\r';
    if (storedCr) {
        --length;
        ++end;
    }
    if (classes_.has(WhitespaceClasses::crAtEol) && length != 0 && tail_[end] == '\r') {
        --length;
        ++end;
    }
    unsigned bits = 0;
    const bool trailing = length != 0 && isGitSpace(tail_[end]);
    if (classes_.has(WhitespaceClasses::blankAtEol) && trailing) bits |= WhitespaceClasses::blankAtEol;
    // The indent counts up to the trailing whitespace: on a line of
    // whitespace alone, only where blank-at-eol is not asked.
    if (content_ || !classes_.has(WhitespaceClasses::blankAtEol)) {
        bits |= indentBits_;
        if (classes_.has(WhitespaceClasses::indentWithNonTab) && indent_ - written_ >= classes_.tabWidth)
            bits |= WhitespaceClasses::indentWithNonTab;
    }
    if (bits != 0) {
        ++errors_.lines;
        if (errors_.listed.size() < WhitespaceErrors::kMostListed) errors_.listed.emplace_back(line_, bits);
        for (std::size_t k = 0; k < std::size(kPlace); ++k) {
            if ((bits & kPlace[k]) != 0) ++errors_.ofClass[k];
        }
    }
    // Blank: whitespace alone, as stored (CR included, but a CR git drops).
    const std::uint64_t stored = storedCr ? length_ - 1 : length_;
    blankRun_ = content_ ? 0 : blankRun_ + 1;
    if (line_ == 1) firstLength_ = stored;
    if (line_ == 2) secondEmpty_ = stored == 0;
    ++line_;
    length_ = 0;
    tail_[0] = tail_[1] = tail_[2] = -1;
    inIndent_ = true;
    written_ = indent_ = 0;
    indentBits_ = 0;
    content_ = false;
}

void WhitespaceFinder::ended() {
    // The last line, where it has no LF.
    if (length_ != 0) endLine(false);
    const std::uint64_t lines = line_ - 1;
    if (!classes_.has(WhitespaceClasses::blankAtEof) || !any_ || blankRun_ == 0) return;
    // Blank from the first line: git counts from the end while a line ends
    // past the file's first byte.
    const std::uint64_t counted =
        blankRun_ == lines ? blankLinesGitCounts(lines, firstLength_, secondEmpty_) : blankRun_;
    if (counted != 0) errors_.blankAtEofLine = lines - counted + 1;
}

}  // namespace lnmap::files
