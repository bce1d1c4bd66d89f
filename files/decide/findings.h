// What --check --format lists of a file that would change: a finding a
// line, each with its line number and what is wrong there.
#pragma once

#include <vector>

#include "files/facts/inspect.h"
#include "files/rules/file_rule.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

// The findings of a file that inspection saw and that would change: its
// first line end the rule rewrites, then its byte order mark and its final
// line end where the rule's edges change them.
std::vector<Finding> findingsOf(const FileRule& rule, const Inspection& seen, const EdgeChanges& edges);
// Those of its edges alone, in that order (also what --check -v adds).
std::vector<Finding> edgeFindingsOf(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges);

}  // namespace lnmap::files
