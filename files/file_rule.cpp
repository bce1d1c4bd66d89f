/*
 * Settles a file's target line end before the file is opened, asking git's attributes, then
 * .editorconfig, then -t. The first source that answers wins, and one that fails ends the search
 * instead of letting a weaker one decide. Each way out goes through left, for a file not to be
 * read, or given, for one that is.
 */
#include "files/file_rule.h"

namespace lnmap::files {

namespace {

// A line end as .editorconfig names it.
const char* ruleName(const LineEnd& end) {
    // Only CR LF has two bytes; a single byte is then told apart by its value.
    if (end.length == 2) return "crlf";
    return end.bytes[0] == CR ? "cr" : "lf";
}

FileRule left(Outcome outcome, std::string reason = {}) {
    FileRule rule;
    rule.read = false;
    rule.outcome = outcome;
    rule.reason = std::move(reason);
    return rule;
}

// Leaves read at its default, true, so the outcome and reason set in FileRule mean nothing here.
FileRule given(LineEnd to, std::string words, bool judged = false) {
    FileRule rule;
    rule.to = to;
    rule.words = std::move(words);
    rule.judged = judged;
    return rule;
}

}  // namespace

FileRule ruleOf(const Settings& settings, const Target& target) {
    if (!settings.gitattributes && !settings.editorconfig) return given(settings.to, {});
    if (settings.gitattributes) {
        const GitRule& git = target.git;
        switch (git.kind) {
            case GitRule::Kind::failed: return left(Outcome::failed, git.source);
            case GitRule::Kind::notText: {
                std::string words = "not text by .gitattributes (" + git.source + ")";
                // For --info the file is still read, with settings.to only filling the field, so
                // the words speak of git and not of a line end.
                if (settings.info) return given(settings.to, std::move(words));  // told with what it holds
                return left(Outcome::notText, "left alone: " + words);
            }
            case GitRule::Kind::text:
            case GitRule::Kind::autoText:
                // A source that starts with "core." is a git setting and named bare, as in "crlf
                // by core.eol"; any other is put in parentheses after .gitattributes.
                return given(
                    git.end,
                    std::string(ruleName(git.end)) + " by " +
                        (git.source.rfind("core.", 0) == 0 ? git.source : ".gitattributes (" + git.source + ")"),
                    git.kind == GitRule::Kind::autoText);
            // Git leaves the line end open, so the next source is asked.
            case GitRule::Kind::open: break;
        }
    }
    if (settings.editorconfig) {
        const EndOfLine& found = target.editorconfig;
        if (found.state == EndOfLine::State::failed) return left(Outcome::failed, found.error);
        if (found.state == EndOfLine::State::found) {
            return given(found.end, std::string(ruleName(found.end)) + " by .editorconfig");
        }
    }
    // Once rules are in use, -t is only the fallback for files that none of them covers.
    if (settings.toGiven) return given(settings.to, std::string(ruleName(settings.to)) + " by -t");
    if (settings.info) return given(settings.to, "no rule");
    return left(Outcome::noRule);
}

}  // namespace lnmap::files
