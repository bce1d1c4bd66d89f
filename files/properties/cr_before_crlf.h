// CR CR LF in git's CR LF text: git's round trip (add, then checkout) takes
// out the CR right before a CR LF pair, so a file git gives CR LF does
// without it.
#pragma once

#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

struct CrBeforeCrLfRule {
    bool drop = false;  // a CR right before a CR LF pair removed
};

void crBeforeCrLfRule(const RuleSources& from, FileRule& rule);
bool crBeforeCrLfNamed(const FileRule& rule, const RuleSources& from);
void crBeforeCrLfLooking(const FileRule& rule, Looking& looking);
void crBeforeCrLfChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void crBeforeCrLfConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void crBeforeCrLfFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                          std::vector<Finding>& found);

}  // namespace lnmap::files
