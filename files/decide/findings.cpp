/*
 * Builds a file's list of findings from what was already counted: at most one for all its line
 * ends, worded with the counts held, then whatever propertyFindings returns for the other
 * properties.
 */
#include "files/decide/findings.h"

#include "files/facts/file_kinds.h"
#include "files/facts/line_finder.h"
#include "files/properties/properties.h"

namespace lnmap::files {

namespace {

// The line ends held, the kind found first: "1 LF, 3 CR LF".
std::string countsWith(unsigned first, const LineEndCounts& counts) {
    std::string s = std::to_string(counts.of(first)) + " " + lineEndWords(first);
    for (unsigned kind : {kCrLfPair, kLoneLf, kLoneCr}) {
        // The first kind is skipped here since it already leads the text, even with a count of 0;
        // other kinds show only when held.
        if (kind != first && counts.of(kind) != 0)
            s += ", " + std::to_string(counts.of(kind)) + " " + lineEndWords(kind);
    }
    return s;
}

}  // namespace

std::vector<Finding> findingsOf(const FileRule& rule, const Inspection& seen, const EdgeChanges& edges, bool eachLine) {
    std::vector<Finding> found;
    const LineEndCounts& counts = seen.counts;
    if (conversionChanges(rule.from, rule.to, counts)) {
        std::string message = std::string(lineEndWords(seen.firstKind)) + " where the rule wants " +
                              lineEndWords(rule.to) + " (" + countsWith(seen.firstKind, counts);
        if (!rule.words.empty()) message += "; " + rule.words;
        if (!rule.conflict.empty()) message += ", against " + rule.conflict;
        found.push_back({seen.firstLine != 0 ? seen.firstLine : 1, message + ")"});
    }
    // These follow the line end finding whatever their line numbers, so the list need not be in
    // line order.
    const std::vector<Finding> atEdges = propertyFindings(rule, counts, edges, eachLine);
    found.insert(found.end(), atEdges.begin(), atEdges.end());
    return found;
}

}  // namespace lnmap::files
