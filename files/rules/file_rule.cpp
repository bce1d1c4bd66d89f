#include "files/rules/file_rule.h"

#include <algorithm>
#include <iterator>

#include "files/encoding/text_encoding.h"
#include "files/facts/file_kinds.h"
#include "files/properties/properties.h"
#include "files/system/system.h"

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
                rule.crBeforeCrLf.drop = git.kind == GitRule::Kind::text && sameLineEnd(git.end, kCrLfLineEnd);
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

}  // namespace

FileRule ruleOf(const Settings& settings, const GitRule& git, const EditorconfigRule& editorconfig,
                const std::string& name) {
    FileRule rule = lineEndRuleOf(settings, git, editorconfig);
    if (!rule.read) return rule;
    if (!rule.keepsEnds) rule.from = rule.fromGit ? settings.from & (kCrLfPair | kLoneLf) : settings.from;
    // The other properties, each by its module: .editorconfig's where it
    // gives them (a failed lookup gives none; it fails the file only where
    // it decides the line end), else the command line's.
    const RuleSources from{.settings = settings,
                           .git = git,
                           .editorconfig = editorconfig,
                           .editorconfigAsked = settings.editorconfig && !editorconfig.failed,
                           .name = name};
    propertyRules(from, rule);
    if (!rule.read) return rule;  // a property's rule failed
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

}  // namespace lnmap::files
