// What a property's functions take at each stage of a file's way, declared
// once for every property's header: its rule (FileRule, RuleSources), what
// the facts pass looks for and saw (Looking, Inspection), what changes
// (EdgeChanges) and the output chain (StreamConversion).
#pragma once

namespace lnmap::files {

struct FileRule;
struct RuleSources;
struct Looking;
struct Inspection;
struct EdgeChanges;
struct StreamConversion;

}  // namespace lnmap::files
