// EditorConfig's indent_style: space judged as git's tab-in-indent, tab as
// its indent-with-non-tab, by the tab width (tab_width, else indent_size's
// number, else 8), each line's error told; rewritten as git's fix rewrites
// them only where --fix-indentation asks (a Makefile or a here-document
// under a wrong rule would break), else a fix run tells what it left.
#pragma once

#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

struct IndentationRule {
    bool check = false;  // a rule names indent_style
    WhitespaceClasses classes{};
    bool fix = false;   // --fix-indentation
    std::string words;  // "indent_style = space (.editorconfig)"
};

void indentationRule(const RuleSources& from, FileRule& rule);
bool indentationNamed(const FileRule& rule, const RuleSources& from);
void indentationLooking(const FileRule& rule, Looking& looking);
void indentationChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void indentationConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void indentationFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                         std::vector<Finding>& found);
void indentationLines(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found);
// What a fix run that leaves it says (empty where none is left).
std::string indentationLeft(const FileRule& rule, const EdgeChanges& edges);

}  // namespace lnmap::files
