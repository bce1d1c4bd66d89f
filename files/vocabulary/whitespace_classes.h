// Git's whitespace classes: which errors git diff --check finds in a file,
// and the tab width they count by.
#pragma once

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
