/*
 * Decides whether trailing blanks are trimmed from a file, and carries that decision through the
 * search, the conversion and the findings. trailingWhitespaceRule must run first, since the other
 * functions read the trim, keepBreaks or words it leaves in rule.blanks. What the inspection
 * counted then passes through EdgeChanges into the findings, either one for each listed line or a
 * single summary.
 */
#include "files/properties/trailing_whitespace.h"

#include <algorithm>
#include <iterator>

#include "files/facts/inspect.h"
#include "files/properties/rule.h"
#include "files/system/system.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

void trailingWhitespaceRule(const RuleSources& from, FileRule& rule) {
    const Settings& settings = from.settings;
    const EditorconfigRule& found = from.editorconfig;
    TrailingWhitespaceRule& blanks = rule.blanks;
    // A value found in .editorconfig wins over the setting even when it is false: with trimBlanks
    // false there, --trailing-whitespace=remove is not consulted and the blanks stay.
    if (from.editorconfigAsked && found.trimBlanks) {
        blanks.trim = *found.trimBlanks;
        if (blanks.trim) blanks.words = "trim_trailing_whitespace = true (.editorconfig)";
    } else if (settings.trimBlanks) {
        blanks.trim = true;
        blanks.words = "--trailing-whitespace=remove";
    }
    // Where git's whitespace classes leave out trailing blanks, they stay.
    if (from.git.blanksExempt && blanks.trim) {
        blanks.trim = false;
        blanks.words = "trailing whitespace kept: " + from.git.whitespaceWords;
    }
    const std::string& name = from.name;
    // Worked out after git's exemption, so it is never true where trim has been switched off. A
    // file without a name matches no pattern.
    blanks.keepBreaks =
        blanks.trim && !name.empty() &&
        std::any_of(settings.markdownBreaks.begin(), settings.markdownBreaks.end(),
                    [&name](const std::string& pattern) { return sys().nameMatches(pattern.c_str(), name.c_str()); });
}

// With git's exemption in force, a setting alone gives false here, while a value from
// .editorconfig still gives true.
bool trailingWhitespaceNamed(const FileRule& rule, const RuleSources& from) {
    // (trim_trailing_whitespace = false is a rule too: the blanks stay.)
    return rule.blanks.trim || (from.editorconfigAsked && from.editorconfig.trimBlanks.has_value());
}

void trailingWhitespaceLooking(const FileRule& rule, Looking& looking) {
    looking.findBlanks = rule.blanks.trim;
    looking.keepBreaks = rule.blanks.keepBreaks;
}

void trailingWhitespaceChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    if (!rule.blanks.trim) return;
    edges.blankLines = seen.blankLines;
    edges.firstBlankLine = seen.firstBlankLine;
    // Points into seen rather than copying the list, so seen must outlive edges.
    edges.blankLinesListed = &seen.blankLinesListed;
}

void trailingWhitespaceConversion(const FileRule& rule, const Inspection& /*seen*/, StreamConversion& how) {
    how.trimBlanks = rule.blanks.trim;
    how.keepBreaks = rule.blanks.keepBreaks;
}

void trailingWhitespaceLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found) {
    if (edges.blankLines == 0) return;
    const std::vector<std::uint64_t>* listed = edges.blankLinesListed;
    if (listed == nullptr || listed->empty()) {
        // Not listed: the first line and the count.
        trailingWhitespaceFindings(rule, {}, edges, found);
        return;
    }
    const std::string words = "trailing whitespace where " + rule.blanks.words;
    std::transform(listed->begin(), listed->end(), std::back_inserter(found), [&words](std::uint64_t line) {
        return Finding{line, words};
    });
    // The list may be shorter than the count: with 250 such lines and 100 listed, 100 findings are
    // followed by one at the last listed line that tells of 150 more.
    if (edges.blankLines > listed->size()) {
        found.push_back({listed->back(), std::to_string(edges.blankLines - listed->size()) +
                                             " more lines with trailing whitespace after this one, not listed"});
    }
}

void trailingWhitespaceFindings(const FileRule& rule, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                                std::vector<Finding>& found) {
    if (edges.blankLines == 0) return;
    found.push_back({edges.firstBlankLine, "trailing whitespace where " + rule.blanks.words + " (" +
                                               std::to_string(edges.blankLines) +
                                               (edges.blankLines == 1 ? " line)" : " lines)")});
}

}  // namespace lnmap::files
