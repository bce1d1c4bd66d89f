#include "files/rules/file_rule.h"

#include <algorithm>
#include <iterator>

#include "files/facts/file_kinds.h"
#include "files/system/system.h"
#include "files/text/text_encoding.h"

namespace lnmap::files {

namespace {

FileRule left(Outcome outcome, std::string reason = {}) {
    FileRule rule;
    rule.read = false;
    rule.outcome = outcome;
    rule.reason = std::move(reason);
    return rule;
}

bool sameLineEnd(const LineEnd& a, const LineEnd& b) {
    return a.length == b.length && a.bytes[0] == b.bytes[0] && (a.length == 1 || a.bytes[1] == b.bytes[1]);
}

FileRule given(LineEnd to, std::string words, bool judged = false) {
    FileRule rule;
    rule.to = to;
    rule.words = std::move(words);
    rule.judged = judged;
    return rule;
}

// No kind converted: the file's line ends stay as they are.
FileRule keptEnds() {
    FileRule kept;
    kept.from = 0;
    kept.keepsEnds = true;
    return kept;
}

// The rule for the line end alone.
FileRule lineEndRuleOf(const Settings& settings, const GitRule& git, const EditorconfigRule& editorconfig) {
    // Inside a repository every mode hears its word on a file: where git
    // can't say it the file fails, and a binary one is left whole.
    if (!settings.gitattributes && git.kind == GitRule::Kind::failed) return left(Outcome::failed, git.error);
    if (!settings.gitattributes && git.binary && !settings.telling())
        return left(Outcome::notText, "left alone: not text by .gitattributes (" + git.words() + ")");
    // -text: its line ends are kept, whatever -t or .editorconfig give,
    // as git keeps them; its other properties hold where a rule names them.
    if (!settings.gitattributes && git.kind == GitRule::Kind::notText && !settings.telling()) {
        FileRule kept = keptEnds();
        kept.keptBy = "not text by .gitattributes (" + git.words() + ")";
        return kept;
    }
    // --info and --json name -t's line end (what --check would judge by).
    // Another property named alone keeps the line ends.
    if (!settings.gitattributes && !settings.editorconfig && !settings.toGiven && !settings.telling() &&
        settings.namesAnotherProperty())
        return keptEnds();
    if (!settings.gitattributes && !settings.editorconfig)
        return given(settings.to,
                     settings.telling() && settings.toGiven ? std::string(ruleName(settings.to)) + " by -t" : "");
    if (settings.gitattributes) {
        switch (git.kind) {
            case GitRule::Kind::failed: return left(Outcome::failed, git.error);
            case GitRule::Kind::notText: {
                std::string words = "not text by .gitattributes (" + git.words() + ")";
                if (settings.telling()) return given(settings.to, std::move(words));  // told with what it holds
                if (git.binary) return left(Outcome::notText, "left alone: " + words);
                // -text keeps the line ends as git does; the file's other
                // properties hold where a rule names them.
                FileRule kept = keptEnds();
                kept.keptBy = std::move(words);
                return kept;
            }
            case GitRule::Kind::text:
            case GitRule::Kind::autoText: {
                FileRule rule = given(git.end, std::string(ruleName(git.end)) + " by " + git.lineEndBy(),
                                      git.kind == GitRule::Kind::autoText);
                // The attributes that ask for the test, else the configuration.
                if (rule.judged) rule.judgedBy = git.judgedBy();
                // Git's line ends are CR LF and LF: a lone CR is text to it.
                rule.fromGit = true;
                rule.dropCrBeforePair = git.kind == GitRule::Kind::text && sameLineEnd(git.end, kCrLfLineEnd);
                const EditorconfigRule& other = editorconfig;
                if (settings.editorconfig && !other.failed && other.hasEnd && !sameLineEnd(other.end, git.end))
                    rule.conflict = std::string(ruleName(other.end)) + " by .editorconfig";
                return rule;
            }
            case GitRule::Kind::open: break;
        }
    }
    if (settings.editorconfig) {
        const EditorconfigRule& found = editorconfig;
        if (found.failed) return left(Outcome::failed, found.error);
        if (found.hasEnd) return given(found.end, std::string(ruleName(found.end)) + " by .editorconfig");
    }
    if (settings.toGiven) return given(settings.to, std::string(ruleName(settings.to)) + " by -t");
    return keptEnds();
}

const char* edgeName(Edge edge) {
    const auto* known = std::find_if(std::begin(kEdgeNames), std::end(kEdgeNames),
                                     [edge](const Named<Edge>& named) { return named.value == edge; });
    return known != std::end(kEdgeNames) ? known->name : "keep";
}

}  // namespace

FileRule ruleOf(const Settings& settings, const GitRule& git, const EditorconfigRule& editorconfig,
                const std::string& name) {
    FileRule rule = lineEndRuleOf(settings, git, editorconfig);
    if (!rule.read) return rule;
    if (!rule.keepsEnds) rule.from = rule.fromGit ? settings.from & (kCrLfPair | kLoneLf) : settings.from;
    rule.dropCrBeforePair = rule.dropCrBeforePair && (rule.from & kCrLfPair) != 0;
    // The edges: .editorconfig's where it gives them (a failed lookup gives
    // none; it fails the file only where it decides the line end), else the
    // command line's.
    const EditorconfigRule& found = editorconfig;
    const bool asked = settings.editorconfig && !found.failed;
    if (asked && found.bom != Edge::keep) {
        rule.bom = found.bom;
        rule.bomWords = "charset = " + found.charset + " (.editorconfig)";
        rule.utf8 = true;
    } else if (settings.bom != Edge::keep) {
        rule.bom = settings.bom;
        rule.bomWords = std::string("--bom=") + edgeName(settings.bom);
    }
    const std::string& gitEncoding = git.encoding;
    Encoding named = Encoding::bytes;
    if (settings.gitattributes && !gitEncoding.empty()) {
        // Another encoding of git's (ISO-8859-1, Shift JIS) is read as bytes.
        if (utf16Named(gitEncoding, named)) {
            rule.encoding = named;
            rule.encodingWords = "working-tree-encoding=" + gitEncoding + " by .gitattributes";
        }
    } else if (asked && found.encoding != Encoding::bytes) {
        rule.encoding = found.encoding;
        rule.encodingWords = "charset = " + found.charset + " by .editorconfig";
    } else if (settings.encoding != Encoding::bytes) {
        rule.encoding = settings.encoding;
        rule.encodingWords = settings.encoding == Encoding::utf16le ? "--encoding=utf-16le" : "--encoding=utf-16be";
    }
    if (asked && found.finalLineEnd != Edge::keep) {
        rule.finalLineEnd = found.finalLineEnd;
        rule.finalWords = found.finalLineEnd == Edge::add ? "insert_final_newline = true (.editorconfig)"
                                                          : "insert_final_newline = false (.editorconfig)";
    } else if (settings.finalLineEnd != Edge::keep) {
        rule.finalLineEnd = settings.finalLineEnd;
        rule.finalWords = std::string("--final-line-end=") + edgeName(settings.finalLineEnd);
    }
    if (asked && found.trimBlanks) {
        rule.trimBlanks = *found.trimBlanks;
        if (rule.trimBlanks) rule.trimWords = "trim_trailing_whitespace = true (.editorconfig)";
    } else if (settings.trimBlanks) {
        rule.trimBlanks = true;
        rule.trimWords = "--trailing-whitespace=remove";
    }
    // Where git's whitespace classes leave out trailing blanks, or whitespace
    // at the end, those stay.
    if (git.blanksExempt && rule.trimBlanks) {
        rule.trimBlanks = false;
        rule.trimWords = "trailing whitespace kept: " + git.whitespaceWords;
    }
    if (git.endExempt && rule.finalLineEnd != Edge::keep) {
        rule.finalLineEnd = Edge::keep;
        rule.finalWords = "final line end kept: " + git.whitespaceWords;
    }
    rule.keepBreaks =
        rule.trimBlanks && !name.empty() &&
        std::any_of(settings.markdownBreaks.begin(), settings.markdownBreaks.end(),
                    [&name](const std::string& pattern) { return sys().nameMatches(pattern.c_str(), name.c_str()); });
    // (trim_trailing_whitespace = false is a rule too: the blanks stay.)
    rule.namesOthers = rule.bom != Edge::keep || rule.finalLineEnd != Edge::keep || rule.trimBlanks ||
                       (asked && found.trimBlanks.has_value());
    if (rule.keepsEnds) {
        // Its line ends are kept; it has a rule only where another property
        // is named.
        const bool another = rule.namesOthers;
        if (!another && !settings.telling()) {
            return rule.keptBy.empty() ? left(Outcome::noRule) : left(Outcome::notText, "left alone: " + rule.keptBy);
        }
        rule.words =
            !another ? "no rule" : "line ends kept: " + (rule.keptBy.empty() ? "no rule names one" : rule.keptBy);
    }
    return rule;
}

EdgeChanges edgeChangesOf(const FileRule& rule, const LineEndCounts& counts, bool mark, bool validUtf8, bool utf16,
                          std::uint64_t blankLines, std::uint64_t firstBlankLine) {
    EdgeChanges edges;
    // The text after the mark: a file of a mark alone has none, and is
    // given no final line end, as an empty file is not.
    const std::uint64_t text = counts.bytes - (mark ? utf16 ? kUtf16MarkSize : kUtf8MarkSize : 0);
    edges.dropMark = rule.bom == Edge::remove && mark && !utf16;
    if (rule.bom == Edge::add && !mark && text != 0 && !utf16) {
        edges.addMark = validUtf8;
        edges.notUtf8 = !validUtf8;
    }
    edges.addFinal = rule.finalLineEnd == Edge::add && text != 0 && counts.endsWithoutLineEnd;
    edges.removeFinal = rule.finalLineEnd == Edge::remove && text != 0 && !counts.endsWithoutLineEnd;
    if (rule.trimBlanks) {
        edges.blankLines = blankLines;
        edges.firstBlankLine = firstBlankLine;
    }
    return edges;
}

}  // namespace lnmap::files
