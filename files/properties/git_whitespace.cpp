/*
 * Judges a file by git's whitespace classes and has the errors fixed or told. The rule settles
 * whether to check, with which classes, and whether a CR belongs to the line end before and after
 * conversion; the search and the conversion take their settings from it. Errors found travel as a
 * pointer into the inspection, null where there is nothing to tell. They are told as one summary
 * or line by line.
 */
#include "files/properties/git_whitespace.h"

#include "files/facts/inspect.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

// Each class's words, in the order git tells them on a line.
constexpr struct {
    unsigned bit;
    const char* words;
} kClassWords[] = {{WhitespaceClasses::blankAtEol, "trailing whitespace"},
                   {WhitespaceClasses::spaceBeforeTab, "space before tab in indent"},
                   {WhitespaceClasses::indentWithNonTab, "indent with spaces"},
                   {WhitespaceClasses::tabInIndent, "tab in indent"}};

// The place of a class's bit in WhitespaceErrors::ofClass.
std::size_t placeOf(unsigned bit) {
    // Needs a bit with exactly one place set, as no shift matches zero or a mix: 4 gives place 2,
    // since 1 << 2 is 4.
    std::size_t place = 0;
    while ((1U << place) != bit) ++place;
    return place;
}

}  // namespace

void gitWhitespaceRule(const RuleSources& from, FileRule& rule) {
    const GitRule& git = from.git;
    if (!from.settings.whitespace || !git.whitespaceAsked) return;
    if (!git.whitespaceError.empty()) {
        // An error in the whitespace setting fails the file before it is opened, and check stays
        // false.
        rule.read = false;
        rule.outcome = Outcome::failed;
        rule.reason = git.whitespaceError;
        return;
    }
    GitWhitespaceRule& whitespace = rule.whitespace;
    // Binary to git's diff (the binary macro): never judged.
    whitespace.check = git.whitespace.any() && !git.binary;
    whitespace.classes = git.whitespace;
    const bool stored = git.kind == GitRule::Kind::text || git.kind == GitRule::Kind::autoText;
    whitespace.crIsLineEnd = stored || !rule.keepsEnds;
    // Where line ends become LF in a file git does not store as text, crIsLineEnd is true but this
    // is false: a CR before LF is part of the line end as read, yet not in what converting makes.
    whitespace.crIsLineEndMade = rule.keepsEnds ? stored : rule.to.length == 2;
    whitespace.by = git.whitespaceBy;
}

bool gitWhitespaceNamed(const FileRule& rule, const RuleSources& /*from*/) { return rule.whitespace.check; }

void gitWhitespaceLooking(const FileRule& rule, Looking& looking) {
    looking.findWhitespace = rule.whitespace.check;
    looking.whitespace = rule.whitespace.classes;
    looking.whitespaceCrIsLineEnd = rule.whitespace.crIsLineEnd;
    if (rule.whitespace.check) looking.readAll = true;
}

void gitWhitespaceChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    // The edges hold the address of the inspection's errors, so the inspection must outlive them.
    if (rule.whitespace.check && seen.whitespace.any()) edges.whitespace = &seen.whitespace;
}

void gitWhitespaceConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how) {
    // indentationConversion reads this flag and adds its class to these, so this has to run first.
    how.fixWhitespace = rule.whitespace.check && seen.whitespace.any();
    how.whitespace = rule.whitespace.classes;
    how.whitespaceCrIsLineEnd = rule.whitespace.crIsLineEndMade;
}

void gitWhitespaceFindings(const FileRule& rule, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                           std::vector<Finding>& found) {
    if (edges.whitespace == nullptr) return;
    const WhitespaceErrors& errors = *edges.whitespace;
    std::string words;
    for (const auto& named : kClassWords) {
        const std::uint64_t lines = errors.ofClass[placeOf(named.bit)];
        if (lines == 0) continue;
        words += (words.empty() ? "" : ", ") + std::to_string(lines) + " " + whitespaceClassName(named.bit);
    }
    if (errors.blankAtEofLine != 0) words += std::string(words.empty() ? "" : ", ") + "blank-at-eof";
    const std::uint64_t first = !errors.listed.empty() ? errors.listed.front().first : errors.blankAtEofLine;
    found.push_back({first, "whitespace errors by " + rule.whitespace.by + " (" + words + ")"});
}

void gitWhitespaceLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found) {
    if (edges.whitespace == nullptr) return;
    const WhitespaceErrors& errors = *edges.whitespace;
    const std::string by = " by " + rule.whitespace.by + ")";
    bool eofTold = errors.blankAtEofLine == 0;
    const auto tellEof = [&] {
        found.push_back({errors.blankAtEofLine, "blank line at end of file (blank-at-eof" + by});
        eofTold = true;
    };
    // Merges the blank-at-eof error in by line, relying on listed being in ascending order: with 3
    // and 9 listed and blank-at-eof at 7, the order told is 3, 7, 9. On a shared line it comes
    // after the classes.
    for (const auto& [line, bits] : errors.listed) {
        if (!eofTold && errors.blankAtEofLine < line) tellEof();
        for (const auto& named : kClassWords) {
            if ((bits & named.bit) != 0)
                found.push_back({line, std::string(named.words) + " (" + whitespaceClassName(named.bit) + by});
        }
        if (!eofTold && errors.blankAtEofLine == line) tellEof();
    }
    // The count can run past the list: 120 lines with 100 listed tell 20 more.
    if (errors.lines > errors.listed.size()) {
        const std::uint64_t after = errors.listed.back().first;
        found.push_back({after, std::to_string(errors.lines - errors.listed.size()) +
                                    " more lines with whitespace errors after this one, not listed"});
    }
    // Still untold here where it lies past the last listed line, or where none is listed.
    if (!eofTold) tellEof();
}

}  // namespace lnmap::files
