// Git's whitespace classes, where --whitespace asks: the errors git diff
// --check finds in the file added whole, each line's told by its class and
// the rule that sets it, and fixed as git apply --whitespace=fix fixes them.
#pragma once

#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

struct GitWhitespaceRule {
    bool check = false;  // --whitespace, and the classes find errors
    WhitespaceClasses classes;
    // A CR before LF is part of the line end: in the file as read, where
    // git stores the text with LF or a rule gives the file its line ends; in
    // what converting makes, where they are kept and git stores LF, or the
    // rule's are CR LF.
    bool crIsLineEnd = false;
    bool crIsLineEndMade = false;
    std::string by;  // "core.whitespace", ".gitattributes (whitespace=tab-in-indent)"
};

void gitWhitespaceRule(const RuleSources& from, FileRule& rule);
bool gitWhitespaceNamed(const FileRule& rule, const RuleSources& from);
void gitWhitespaceLooking(const FileRule& rule, Looking& looking);
void gitWhitespaceChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void gitWhitespaceConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
// The counts, for -v.
void gitWhitespaceFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                           std::vector<Finding>& found);
// Each error on its line, for --format.
void gitWhitespaceLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found);

}  // namespace lnmap::files
