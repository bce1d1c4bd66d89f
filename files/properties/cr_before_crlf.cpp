/*
 * Carries the removal of a CR that stands right before a CR LF pair from rule to finding. The rule
 * narrows a flag that must already be set when it runs; the flag then turns on the search, and the
 * counts found become the edges that the finding reports. The same flag switches the removal on in
 * the converted output.
 */
#include "files/properties/cr_before_crlf.h"

#include <string>

#include "files/facts/inspect.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

void crBeforeCrLfRule(const RuleSources& /*from*/, FileRule& rule) {
    // Given by git's CR LF text (the line end's rule), where CR LF pairs are
    // converted at all.
    rule.crBeforeCrLf.drop = rule.crBeforeCrLf.drop && (rule.from & kCrLfPair) != 0;
}

bool crBeforeCrLfNamed(const FileRule& /*rule*/, const RuleSources& /*from*/) { return false; }

void crBeforeCrLfLooking(const FileRule& rule, Looking& looking) { looking.findCrBeforePair = rule.crBeforeCrLf.drop; }

void crBeforeCrLfChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    // For UTF-16 text and kept line ends the edges stay at zero, and the finding is then skipped.
    if (!rule.crBeforeCrLf.drop || seen.utf16 || rule.keepsEnds) return;
    edges.crBeforePairs = seen.crBeforePairs;
    edges.firstCrBeforePairLine = seen.firstCrBeforePairLine;
}

void crBeforeCrLfConversion(const FileRule& rule, const Inspection& /*seen*/, StreamConversion& how) {
    how.dropCrBeforePair = rule.crBeforeCrLf.drop;
}

void crBeforeCrLfFindings(const FileRule& /*rule*/, const LineEndCounts& /*counts*/, const EdgeChanges& edges,
                          std::vector<Finding>& found) {
    if (edges.crBeforePairs == 0) return;
    found.push_back({edges.firstCrBeforePairLine, "CR right before CR LF, which git's checkout leaves out (" +
                                                      std::to_string(edges.crBeforePairs) + ")"});
}

}  // namespace lnmap::files
