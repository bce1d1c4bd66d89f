/*
 * Holds a file's indent to indent_style by borrowing git's whitespace classes: one class is
 * picked, searched for, and counted apart from git's own errors. Checking and fixing are separate
 * switches, so errors can be told while the bytes stay. On conversion the class joins git's
 * whitespace fix where that is already on, or else turns the fix on by itself.
 */
#include "files/properties/indentation.h"

#include <algorithm>
#include <iterator>

#include "files/facts/inspect.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

const char* wordsOf(const IndentationRule& rule) {
    return rule.classes.has(WhitespaceClasses::tabInIndent) ? "tab in indent" : "indent with spaces";
}

}  // namespace

void indentationRule(const RuleSources& from, FileRule& rule) {
    const EditorconfigRule& found = from.editorconfig;
    if (!from.editorconfigAsked || found.indent == EditorconfigRule::Indent::none || from.git.binary) return;
    IndentationRule& indentation = rule.indentation;
    const bool spaces = found.indent == EditorconfigRule::Indent::space;
    indentation.check = true;
    // The class names what is wrong, so it is the opposite of the style: space makes a tab the
    // error, tab makes spaces the error.
    indentation.classes.bits = spaces ? WhitespaceClasses::tabInIndent : WhitespaceClasses::indentWithNonTab;
    indentation.classes.tabWidth = found.tabWidth;
    indentation.fix = from.settings.fixIndentation;
    indentation.words = std::string("indent_style = ") + (spaces ? "space" : "tab") + " (.editorconfig)";
}

bool indentationNamed(const FileRule& rule, const RuleSources& /*from*/) { return rule.indentation.check; }

void indentationLooking(const FileRule& rule, Looking& looking) {
    if (!rule.indentation.check) return;
    looking.findIndentation = true;
    looking.indentation = rule.indentation.classes;
    looking.readAll = true;
}

void indentationChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    // A set pointer thus means at least one line in error, which the findings rely on when they
    // read listed.front(). It points into the inspection, which must outlive the edges.
    if (!rule.indentation.check || seen.indentation.lines == 0) return;
    edges.indentation = &seen.indentation;
    edges.fixIndentation = rule.indentation.fix;
}

void indentationConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how) {
    // The rule sets fix only along with check, so check needs no test here.
    if (!rule.indentation.fix || seen.indentation.lines == 0) return;
    // With git's classes, fixed beside them where they agree (a tab can't be
    // both an error and asked for).
    const unsigned bits = rule.indentation.classes.bits;
    if (how.fixWhitespace) {
        const unsigned both = how.whitespace.bits | bits;
        // With tab-in-indent from git and indent_style = tab, both bits would be set, so git's fix
        // goes ahead alone and the indent_style class is not added.
        if ((both & WhitespaceClasses::tabInIndent) != 0 && (both & WhitespaceClasses::indentWithNonTab) != 0) return;
        // Only the bits are joined; the tab width stays that of git's classes.
        how.whitespace.bits = both;
        return;
    }
    how.fixWhitespace = true;
    how.whitespace = rule.indentation.classes;
}

void indentationFindings(const FileRule& rule, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                         std::vector<Finding>& found) {
    if (edges.indentation == nullptr) return;
    const WhitespaceErrors& errors = *edges.indentation;
    found.push_back({errors.listed.front().first, std::string(wordsOf(rule.indentation)) + " where " +
                                                      rule.indentation.words + " (" + std::to_string(errors.lines) +
                                                      (errors.lines == 1 ? " line)" : " lines)")});
}

void indentationLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found) {
    if (edges.indentation == nullptr) return;
    const WhitespaceErrors& errors = *edges.indentation;
    const std::string words = std::string(wordsOf(rule.indentation)) + " where " + rule.indentation.words;
    // A single class is checked, so the same words fit each listed line.
    std::transform(errors.listed.begin(), errors.listed.end(), std::back_inserter(found), [&words](const auto& listed) {
        return Finding{listed.first, words};
    });
    // Lines beyond the list are told as a number at the last listed line: 53 found and 50 listed
    // give 3.
    if (errors.lines > errors.listed.size()) {
        found.push_back(
            {errors.listed.back().first, std::to_string(errors.lines - errors.listed.size()) +
                                             " more lines with indentation errors after this one, not listed"});
    }
}

std::string indentationLeft(const FileRule& rule, const EdgeChanges& edges) {
    // Nothing is left where no line is in error or the fix is on.
    if (edges.indentation == nullptr || edges.fixIndentation) return {};
    const std::uint64_t lines = edges.indentation->lines;
    return "indentation left: " + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " not as " +
           rule.indentation.words + " says (--fix-indentation rewrites it)";
}

}  // namespace lnmap::files
