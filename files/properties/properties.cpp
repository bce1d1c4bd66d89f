/*
 * Runs each stage over one table of properties, so a caller reaches them all with one call. The
 * rules come first, then what to look for, then the changes seen in the inspected file, which the
 * findings are told from. The properties of a stage write into one shared object, and some read
 * what an earlier one left there, so the table's order counts.
 */
#include "files/properties/properties.h"

#include <algorithm>
#include <iterator>

#include "files/encoding/text_encoding.h"
#include "files/properties/charset.h"
#include "files/properties/cr_before_crlf.h"
#include "files/properties/final_line_end.h"
#include "files/properties/git_whitespace.h"
#include "files/properties/indentation.h"
#include "files/properties/line_length.h"
#include "files/properties/trailing_whitespace.h"

namespace lnmap::files {

namespace {

// Git's whitespace classes must stand before indentation, whose conversion reads the fix flag they
// set. The last entry is null where a property has no findings line by line.
constexpr Property kProperties[] = {
    {"charset", charsetRule, charsetNamed, charsetLooking, charsetChanges, charsetConversion, charsetFindings, nullptr},
    {"final line end", finalLineEndRule, finalLineEndNamed, finalLineEndLooking, finalLineEndChanges,
     finalLineEndConversion, finalLineEndFindings, nullptr},
    {"CR before CR LF", crBeforeCrLfRule, crBeforeCrLfNamed, crBeforeCrLfLooking, crBeforeCrLfChanges,
     crBeforeCrLfConversion, crBeforeCrLfFindings, nullptr},
    {"trailing whitespace", trailingWhitespaceRule, trailingWhitespaceNamed, trailingWhitespaceLooking,
     trailingWhitespaceChanges, trailingWhitespaceConversion, trailingWhitespaceFindings, trailingWhitespaceLines},
    {"git's whitespace classes", gitWhitespaceRule, gitWhitespaceNamed, gitWhitespaceLooking, gitWhitespaceChanges,
     gitWhitespaceConversion, gitWhitespaceFindings, gitWhitespaceLines},
    {"indentation", indentationRule, indentationNamed, indentationLooking, indentationChanges, indentationConversion,
     indentationFindings, indentationLines},
    {"line length", lineLengthRule, lineLengthNamed, lineLengthLooking, lineLengthChanges, lineLengthConversion,
     lineLengthFindings, lineLengthLines},
};

}  // namespace

const char* edgeName(Edge edge) {
    // A value that kEdgeNames does not list is called keep.
    const auto* known = std::find_if(std::begin(kEdgeNames), std::end(kEdgeNames),
                                     [edge](const Named<Edge>& named) { return named.value == edge; });
    return known != std::end(kEdgeNames) ? known->name : "keep";
}

std::uint64_t textAfterMark(const Inspection& seen) {
    // The count includes the mark, so a UTF-8 file of a mark alone gives kUtf8MarkSize -
    // kUtf8MarkSize = 0, which finalLineEndChanges takes as no text.
    return seen.counts.bytes - (seen.mark ? seen.utf16 ? kUtf16MarkSize : kUtf8MarkSize : 0);
}

void propertyRules(const RuleSources& from, FileRule& rule) {
    for (const Property& property : kProperties) property.rule(from, rule);
    // The rules are all made before any property is asked whether it is named; after the first
    // yes, the rest are not asked.
    rule.namesOthers = false;
    for (const Property& property : kProperties) rule.namesOthers = rule.namesOthers || property.named(rule, from);
}

void lookForProperties(const FileRule& rule, Looking& looking) {
    for (const Property& property : kProperties) property.looking(rule, looking);
}

EdgeChanges propertyChanges(const FileRule& rule, const Inspection& seen) {
    EdgeChanges edges;
    for (const Property& property : kProperties) property.changes(rule, seen, edges);
    // The edges can point into seen, so seen must outlive them.
    return edges;
}

void convertProperties(const FileRule& rule, const Inspection& seen, StreamConversion& how) {
    for (const Property& property : kProperties) property.conversion(rule, seen, how);
}

std::vector<Finding> propertyFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                                      bool eachLine) {
    std::vector<Finding> found;
    for (const Property& property : kProperties) {
        // A property without line findings tells its summary even where eachLine is asked.
        if (eachLine && property.lines != nullptr) {
            property.lines(rule, edges, found);
        } else {
            property.findings(rule, counts, edges, found);
        }
    }
    return found;
}

}  // namespace lnmap::files
