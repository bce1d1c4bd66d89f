// The properties beside the line end, as one table: each stage of a file's
// way (its rule, what the facts pass looks for, what changes, the output
// chain, the findings) asks every property in turn, in the order their
// findings are told.
#pragma once

#include <cstdint>
#include <vector>

#include "files/facts/inspect.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

// One property: a function for each stage.
struct Property {
    const char* name;
    void (*rule)(const RuleSources& from, FileRule& rule);
    bool (*named)(const FileRule& rule, const RuleSources& from);  // a rule names it
    void (*looking)(const FileRule& rule, Looking& looking);
    void (*changes)(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
    void (*conversion)(const FileRule& rule, const Inspection& seen, StreamConversion& how);
    void (*findings)(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                     std::vector<Finding>& found);
    // Where it is judged line by line: each line's finding, for --format
    // (nullptr: its findings above).
    void (*lines)(const FileRule& rule, const EdgeChanges& edges, std::vector<Finding>& found);
};

// An edge's name, as --bom and --final-line-end take it.
const char* edgeName(Edge edge);

// The bytes (UTF-16: units) of a file's text after its byte order mark: a
// file of a mark alone has none.
std::uint64_t textAfterMark(const Inspection& seen);

// Each property's rule into rule, and whether any is named.
void propertyRules(const RuleSources& from, FileRule& rule);
// What the facts pass counts for them.
void lookForProperties(const FileRule& rule, Looking& looking);
// What they change in a file read so (for UTF-16 text, counts are in units,
// and the mark, UTF-16's own, stays: --bom concerns UTF-8 alone).
EdgeChanges propertyChanges(const FileRule& rule, const Inspection& seen);
// Their stages of the output chain.
void convertProperties(const FileRule& rule, const Inspection& seen, StreamConversion& how);
// What --check says of each change: -v's words, or with eachLine a
// finding for each line judged line by line (--format).
std::vector<Finding> propertyFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                                      bool eachLine = false);

}  // namespace lnmap::files
