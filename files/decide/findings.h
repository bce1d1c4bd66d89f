// What --check --format lists of a file that would change: a finding a
// line, each with its line number and what is wrong there.
#pragma once

#include <vector>

#include "files/facts/inspect.h"
#include "files/rules/file_rule.h"
#include "files/vocabulary/outcome.h"

namespace lnmap::files {

// The findings of a file that inspection saw and that would change: its
// first line end the rule rewrites, then what each other property changes
// (propertyFindings, also what --check -v adds); with eachLine, every line
// of a property judged line by line (--format=gnu; GitHub's annotations,
// of which it shows a few a step, keep one a property with the count).
std::vector<Finding> findingsOf(const FileRule& rule, const Inspection& seen, const EdgeChanges& edges, bool eachLine);

}  // namespace lnmap::files
