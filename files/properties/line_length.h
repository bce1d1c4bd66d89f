// EditorConfig's max_line_length: each longer line told, with the column
// past the most; never rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

struct LineLengthRule {
    std::uint64_t most = 0;  // 0: no rule
    unsigned tabWidth = 8;
    std::string words;  // "max_line_length = 80 (.editorconfig)"
};

void lineLengthRule(const RuleSources& from, FileRule& rule);
bool lineLengthNamed(const FileRule& rule, const RuleSources& from);
void lineLengthLooking(const FileRule& rule, Looking& looking);
void lineLengthChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void lineLengthConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void lineLengthFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                        std::vector<Finding>& found);
void lineLengthLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found);

}  // namespace lnmap::files
