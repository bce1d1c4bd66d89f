// Git's whitespace errors fixed in a conversion's output as it is made, as
// git apply --whitespace=fix fixes a file it adds whole: trailing whitespace
// removed, the indent's spaces before a tab dropped and runs of a tab's
// width of spaces made tabs (space-before-tab, indent-with-non-tab), or its
// tabs expanded to the tab width (tab-in-indent), and the blank lines at the
// end removed. Lines end at LF; a line's indent and its trailing whitespace
// are held until what follows shows them, the rest passes straight on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/text/blank_trimmer.h"
#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

// The indent (spaces and tabs from a line's start, up to its trailing
// whitespace) as git's fix leaves it.
std::string fixedIndent(const std::string& indent, const WhitespaceClasses& classes);

class WhitespaceFixer {
public:
    // The most held of one line's indent, of its whitespace, and of the
    // blank lines at the end: more fails the file (EFBIG).
    static constexpr std::size_t kMostHeld = BlankTrimmer::kMostHeld;

    // crIsLineEnd: a CR right before LF is part of the line end (git stores
    // the text with LF, or the rule gives the line ends).
    WhitespaceFixer(WhitespaceClasses classes, bool crIsLineEnd) : classes_(classes), crIsLineEnd_(crIsLineEnd) {}

    int feed(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    // The end: a last line without LF, and the blank lines at the end gone.
    int finish(TrimmedOutput& out);

    // The bytes written so far, and the last two of them.
    std::uint64_t written() const { return written_; }
    const unsigned char* last() const { return last_; }

private:
    int put(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    int put(const std::string& s, TrimmedOutput& out) {
        return put(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
    }
    // The line has content: the blank lines held before it and its indent go out.
    int startContent(TrimmedOutput& out);
    int endLine(bool withLf, TrimmedOutput& out);

    const WhitespaceClasses classes_;
    const bool crIsLineEnd_;
    bool inIndent_ = true;    // at the line's start, in its spaces and tabs
    std::string indent_;      // them, held until the line shows content or ends
    bool content_ = false;    // the line has a byte that is not whitespace
    std::string spaces_;      // whitespace after the indent or the last content byte, held
    std::string heldLines_;   // blank lines that may end the file, as fixed
    std::uint64_t held_ = 0;  // how many, and the lengths of the first two
    std::size_t heldLength_[2] = {};
    std::uint64_t written_ = 0;
    unsigned char last_[2] = {};
};

}  // namespace lnmap::files
