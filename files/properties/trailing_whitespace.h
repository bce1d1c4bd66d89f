// The spaces and tabs right before each line end and at the very end:
// removed (--trailing-whitespace=remove, trim_trailing_whitespace = true)
// unless git's whitespace classes leave them out, Markdown's hard breaks
// kept where asked (--keep-markdown-breaks).
#pragma once

#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

struct TrailingWhitespaceRule {
    bool trim = false;        // the blanks before each line end and at the end removed
    std::string words;        // "trim_trailing_whitespace = true (.editorconfig)", "--trailing-whitespace=remove"
    bool keepBreaks = false;  // trim: Markdown's hard breaks kept as two spaces
};

void trailingWhitespaceRule(const RuleSources& from, FileRule& rule);
bool trailingWhitespaceNamed(const FileRule& rule, const RuleSources& from);
void trailingWhitespaceLooking(const FileRule& rule, Looking& looking);
void trailingWhitespaceChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void trailingWhitespaceConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void trailingWhitespaceFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                                std::vector<Finding>& found);
// Each line, for --format.
void trailingWhitespaceLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found);

}  // namespace lnmap::files
