#include "files/decide/findings.h"

#include "files/facts/file_kinds.h"
#include "files/facts/line_finder.h"

namespace lnmap::files {

namespace {

// The line ends held, the kind found first: "1 LF, 3 CR LF".
std::string countsWith(unsigned first, const LineEndCounts& counts) {
    std::string s = std::to_string(counts.of(first)) + " " + lineEndWords(first);
    for (unsigned kind : {kCrLfPair, kLoneLf, kLoneCr}) {
        if (kind != first && counts.of(kind) != 0)
            s += ", " + std::to_string(counts.of(kind)) + " " + lineEndWords(kind);
    }
    return s;
}

}  // namespace

std::vector<Finding> findingsOf(const FileRule& rule, const Inspection& seen, const EdgeChanges& edges) {
    std::vector<Finding> found;
    const LineEndCounts& counts = seen.counts;
    if (conversionChanges(rule.from, rule.to, counts)) {
        std::string message = std::string(lineEndWords(seen.firstKind)) + " where the rule wants " +
                              lineEndWords(rule.to) + " (" + countsWith(seen.firstKind, counts);
        if (!rule.words.empty()) message += "; " + rule.words;
        if (!rule.conflict.empty()) message += ", against " + rule.conflict;
        found.push_back({seen.firstLine != 0 ? seen.firstLine : 1, message + ")"});
    }
    const std::vector<Finding> atEdges = edgeFindingsOf(rule, counts, edges);
    found.insert(found.end(), atEdges.begin(), atEdges.end());
    return found;
}

std::vector<Finding> edgeFindingsOf(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges) {
    std::vector<Finding> found;
    if (edges.dropMark) found.push_back({1, "byte order mark where " + rule.bomWords});
    if (edges.addMark) found.push_back({1, "no byte order mark where " + rule.bomWords});
    if (edges.notUtf8)
        found.push_back({1, "no byte order mark where " + rule.bomWords + ", and not valid UTF-8 to take one"});
    if (edges.notUtf8Text) found.push_back({1, "not UTF-8 where " + rule.bomWords});
    const std::uint64_t lineEnds = lineEndsOf(counts);
    if (edges.addFinal) found.push_back({lineEnds + 1, "no line end at the end where " + rule.finalWords});
    if (edges.removeFinal) found.push_back({lineEnds, "line end at the end where " + rule.finalWords});
    if (edges.crBeforePairs != 0) {
        found.push_back({edges.firstCrBeforePairLine, "CR right before CR LF, which git's checkout leaves out (" +
                                                          std::to_string(edges.crBeforePairs) + ")"});
    }
    if (edges.blankLines != 0) {
        found.push_back({edges.firstBlankLine, "trailing whitespace where " + rule.trimWords + " (" +
                                                   std::to_string(edges.blankLines) +
                                                   (edges.blankLines == 1 ? " line)" : " lines)")});
    }
    return found;
}

}  // namespace lnmap::files
