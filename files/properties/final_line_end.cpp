#include "files/properties/final_line_end.h"

#include "files/facts/inspect.h"
#include "files/facts/line_finder.h"
#include "files/properties/properties.h"
#include "files/properties/rule.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

void finalLineEndRule(const RuleSources& from, FileRule& rule) {
    const Settings& settings = from.settings;
    const EditorconfigRule& found = from.editorconfig;
    FinalLineEndRule& final = rule.finalLineEnd;
    if (from.editorconfigAsked && found.finalLineEnd != Edge::keep) {
        final.edge = found.finalLineEnd;
        final.words = found.finalLineEnd == Edge::add ? "insert_final_newline = true (.editorconfig)"
                                                      : "insert_final_newline = false (.editorconfig)";
    } else if (settings.finalLineEnd != Edge::keep) {
        final.edge = settings.finalLineEnd;
        final.words = std::string("--final-line-end=") + edgeName(settings.finalLineEnd);
    }
    // Where git's whitespace classes leave out whitespace at the end, the
    // final line end stays as it is.
    if (from.git.endExempt && final.edge != Edge::keep) {
        final.edge = Edge::keep;
        final.words = "final line end kept: " + from.git.whitespaceWords;
    }
}

bool finalLineEndNamed(const FileRule& rule, const RuleSources& /*from*/) {
    return rule.finalLineEnd.edge != Edge::keep;
}

void finalLineEndLooking(const FileRule& /*rule*/, Looking& /*looking*/) {}  // the counts tell it

void finalLineEndChanges(const FileRule& rule, const Inspection& seen, EdgeChanges& edges) {
    const Edge edge = rule.finalLineEnd.edge;
    const LineEndCounts& counts = seen.counts;
    // A file of a mark alone is given no final line end, as an empty file
    // is not.
    const std::uint64_t text = textAfterMark(seen);
    edges.addFinal = edge == Edge::add && text != 0 && counts.endsWithoutLineEnd;
    edges.removeFinal = edge == Edge::remove && text != 0 && !counts.endsWithoutLineEnd;
    // Trimmed, the final line end is judged by what the blanks leave.
    if (rule.blanks.trim && seen.blankLines != 0 && seen.whole) {
        edges.addFinal = edges.addFinal && !seen.trimmedEmpty && !seen.trimmedEndsWithLineEnd;
        edges.removeFinal = edge == Edge::remove && seen.trimmedEndsWithLineEnd;
    }
}

void finalLineEndConversion(const FileRule& rule, const Inspection& /*seen*/, StreamConversion& how) {
    how.finalLineEnd = rule.finalLineEnd.edge;
}

void finalLineEndFindings(const FileRule& rule, const LineEndCounts& counts, const EdgeChanges& edges,
                          std::vector<Finding>& found) {
    const std::uint64_t lineEnds = lineEndsOf(counts);
    if (edges.addFinal) found.push_back({lineEnds + 1, "no line end at the end where " + rule.finalLineEnd.words});
    if (edges.removeFinal) found.push_back({lineEnds, "line end at the end where " + rule.finalLineEnd.words});
}

}  // namespace lnmap::files
