// Git's whitespace classes: which errors git diff --check finds in a file,
// and the tab width they count by.
#pragma once

#include <cstdint>

namespace lnmap::files {

// The errors git diff --check finds by a rule, and its tab width.
struct WhitespaceClasses {
    enum : unsigned {
        blankAtEol = 1U << 0,
        blankAtEof = 1U << 1,
        spaceBeforeTab = 1U << 2,
        indentWithNonTab = 1U << 3,
        tabInIndent = 1U << 4,
        crAtEol = 1U << 5,  // a CR right before the line's LF is no trailing whitespace
    };
    unsigned bits = blankAtEol | blankAtEof | spaceBeforeTab;  // git's defaults
    unsigned tabWidth = 8;

    bool has(unsigned bit) const { return (bits & bit) != 0; }
    // Those that find errors (crAtEol only loosens blank-at-eol).
    bool any() const { return (bits & ~crAtEol) != 0; }
};

// Of a file of blank lines alone, those blank-at-eof finds as git counts
// them from the end: not a first line of one byte or none, nor an empty
// second line after an empty first (first: the first line's length as git
// stores it).
inline std::uint64_t blankLinesGitCounts(std::uint64_t lines, std::uint64_t first, bool secondEmpty) {
    if (lines >= 2 && first == 0 && secondEmpty) return lines - 2;
    if (lines >= 1 && first <= 1) return lines - 1;
    return lines;
}

// Git's name of a class bit: "blank-at-eol".
inline const char* whitespaceClassName(unsigned bit) {
    switch (bit) {
        case WhitespaceClasses::blankAtEol: return "blank-at-eol";
        case WhitespaceClasses::blankAtEof: return "blank-at-eof";
        case WhitespaceClasses::spaceBeforeTab: return "space-before-tab";
        case WhitespaceClasses::indentWithNonTab: return "indent-with-non-tab";
        case WhitespaceClasses::tabInIndent: return "tab-in-indent";
        case WhitespaceClasses::crAtEol: return "cr-at-eol";
        default: return "whitespace";
    }
}

}  // namespace lnmap::files
