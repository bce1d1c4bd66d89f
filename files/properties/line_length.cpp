/*
 * Tells the lines longer than max_line_length and leaves their bytes alone. A limit of zero stands
 * for no rule, and the search and the changes both test for it. Long lines found are passed on by
 * pointer into the inspection, which must outlive the edges, and are told as one summary or one by
 * one.
 */
#include "files/properties/line_length.h"

#include "files/facts/inspect.h"
#include "files/properties/rule.h"

namespace lnmap::files {

void lineLengthRule(const RuleSources& from, FileRule& rule) {
    const EditorconfigRule& found = from.editorconfig;
    // A file git calls binary keeps the limit at zero, which switches off the later stages.
    if (!from.editorconfigAsked || found.maxLineLength == 0 || from.git.binary) return;
    rule.lineLength.most = found.maxLineLength;
    rule.lineLength.tabWidth = found.tabWidth;
    rule.lineLength.words = "max_line_length = " + std::to_string(found.maxLineLength) + " (.editorconfig)";
}

bool lineLengthNamed(const FileRule& rule, const RuleSources& /*from*/) { return rule.lineLength.most != 0; }

void lineLengthLooking(const FileRule& rule, Looking& looking) {
    if (rule.lineLength.most == 0) return;
    looking.maxLineLength = rule.lineLength.most;
    looking.lineTabWidth = rule.lineLength.tabWidth;
    looking.readAll = true;
}

void lineLengthChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    if (rule.lineLength.most != 0 && seen.longLines.lines != 0) edges.longLines = &seen.longLines;
}

// Empty but needed, as convertProperties calls this stage for each property without a null test.
void lineLengthConversion(const FileRule& /*rule*/, const Inspection& /*seen*/, StreamConversion& /*how*/) {}

void lineLengthFindings(const FileRule& rule, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                        std::vector<Finding>& found) {
    if (edges.longLines == nullptr) return;
    const std::uint64_t lines = edges.longLines->lines;
    found.push_back({edges.longLines->listed.front().first, "lines longer than " + rule.lineLength.words + " (" +
                                                                std::to_string(lines) +
                                                                (lines == 1 ? " line)" : " lines)")});
}

void lineLengthLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found) {
    if (edges.longLines == nullptr) return;
    const LongLines& long_ = *edges.longLines;
    for (const auto& [line, columns] : long_.listed) {
        // The last value is the first column past the limit: 81 for a limit of 80.
        found.push_back({line, "line of " + std::to_string(columns) + " columns where " + rule.lineLength.words,
                         rule.lineLength.most + 1});
    }
    // With 70 long lines and 50 listed, this tells 20 more at the last listed line.
    if (long_.lines > long_.listed.size()) {
        found.push_back({long_.listed.back().first, std::to_string(long_.lines - long_.listed.size()) +
                                                        " more long lines after this one, not listed"});
    }
}

}  // namespace lnmap::files
