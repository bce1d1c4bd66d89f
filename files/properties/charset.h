// The byte order mark and the charset: a UTF-8 mark kept, added or removed
// (--bom, charset = utf-8 or utf-8-bom), the text judged UTF-8 where a rule
// names it, and the UTF-16 a rule names (working-tree-encoding, charset =
// utf-16le or utf-16be, --encoding). Never transcoded.
#pragma once

#include <string>
#include <vector>

#include "files/properties/stages.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

struct CharsetRule {
    Edge bom = Edge::keep;
    std::string bomWords;  // which rule: "charset = utf-8 (.editorconfig)", "--bom=remove"
    // charset = utf-8 or utf-8-bom: the text is to be UTF-8, which --check
    // judges (nothing transcodes it); bomWords names the rule.
    bool utf8 = false;
    // The encoding a rule names (UTF-16 only; bytes where none does): a file
    // is UTF-16 if it begins with a UTF-16 byte order mark, or where a rule
    // names it, and in either case has an even length and no NUL unit.
    Encoding encoding = Encoding::bytes;
    std::string encodingWords;  // "working-tree-encoding=UTF-16LE-BOM by .gitattributes"
};

void charsetRule(const RuleSources& from, FileRule& rule);
bool charsetNamed(const FileRule& rule, const RuleSources& from);
void charsetLooking(const FileRule& rule, Looking& looking);
void charsetChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges);
void charsetConversion(const FileRule& rule, const Inspection& seen, StreamConversion& how);
void charsetFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                     std::vector<Finding>& found);

}  // namespace lnmap::files
