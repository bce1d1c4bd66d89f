// The line end at the end of a file: added where the last line has none, or
// every one at the very end removed (--final-line-end, insert_final_newline),
// unless git's whitespace classes leave whitespace at the end out.
#pragma once

#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

struct FinalLineEndRule {
    Edge edge = Edge::keep;
    std::string words;  // "insert_final_newline = true (.editorconfig)", "--final-line-end=add"
};

void finalLineEndRule(const RuleSources& from, FileRule& rule);
bool finalLineEndNamed(const FileRule& rule, const RuleSources& from);
void finalLineEndLooking(const FileRule& rule, Looking& looking);
void finalLineEndChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void finalLineEndConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void finalLineEndFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                          std::vector<Finding>& found);

}  // namespace lnmap::files
