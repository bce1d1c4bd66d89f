// What git does with a file's line ends, from its text, eol and crlf
// attributes and the repository's core.autocrlf and core.eol: git's own
// transitions, as a table of values with no git to ask.
#pragma once

#include <string>
#include <utility>

#include "engine/line_ends.h"
#include "files/git/git_whitespace.h"

namespace lnmap::files {

struct GitRule {
    enum class Kind {
        open,      // git leaves the file as it is: other rules decide
        text,      // git gives it `end`
        autoText,  // git gives it `end` if git's own test finds it text
        notText,   // -text or binary: left alone
        failed,    // git could not be asked (error says why)
    };
    Kind kind = Kind::open;
    LineEnd end{};
    // What decided, as written: the attributes ("text eol=crlf", "-text",
    // "text=auto") and the configuration ("core.autocrlf=true",
    // "core.eol=crlf"), either empty where it had no say.
    std::string attributes;
    std::string configured;
    // Why git could not be asked, where failed.
    std::string error;
    // working-tree-encoding, as given (UTF-16LE-BOM); empty where unset.
    std::string encoding;
    // autoText: git has the file staged, so its staged copy decides too.
    bool staged = false;
    // notText, and -diff too (the binary macro): no other rule touches it.
    // -text alone speaks of line ends only.
    bool binary = false;
    // Git's whitespace classes for it (the whitespace attribute, else
    // core.whitespace), where asked (whitespaceAsked): what git diff --check
    // finds in it, and whitespaceBy the rule that sets them
    // ("core.whitespace", ".gitattributes (whitespace=tab-in-indent)");
    // whitespaceError where git refuses the list.
    bool whitespaceAsked = false;
    WhitespaceClasses whitespace;
    std::string whitespaceBy;
    std::string whitespaceError;
    // The classes leave out blank-at-eol (its trailing blanks are no error
    // to git, so they stay) or blank-at-eof (nor is whitespace at its end:
    // its final line end stays as it is); whitespaceWords says which rule
    // ("-whitespace by .gitattributes", "core.whitespace=-trailing-space").
    bool blanksExempt = false;
    bool endExempt = false;
    std::string whitespaceWords;

    // What decided, in words: "text=auto; core.autocrlf=true", "-text".
    std::string words() const {
        if (configured.empty()) return attributes;
        return attributes.empty() ? configured : attributes + "; " + configured;
    }
    // Where its line end comes from, as a message names it:
    // ".gitattributes (text eol=crlf)", "core.autocrlf=true".
    std::string lineEndBy() const { return attributes.empty() ? configured : ".gitattributes (" + words() + ")"; }
    // What asks for git's test for text: the attributes, else the
    // configuration ("text=auto", "core.autocrlf=true").
    std::string judgedBy() const { return attributes.empty() ? configured : attributes; }
};

// An attribute's state for a file, as git check-attr tells it: unspecified,
// set, unset, or set to a value.
struct AttributeValue {
    enum class State { unspecified, set, unset, value };
    State state = State::unspecified;
    std::string value;  // State::value's

    // From check-attr's words: "unspecified", "set", "unset", else a value.
    static AttributeValue of(std::string told) {
        if (told == "unspecified") return {};
        if (told == "set") return {State::set, {}};
        if (told == "unset") return {State::unset, {}};
        return {State::value, std::move(told)};
    }
    bool is(const char* named) const { return state == State::value && value == named; }
};

// The rule of a file git could not be asked for, and why.
inline GitRule failedGitRule(std::string error) {
    GitRule rule;
    rule.kind = GitRule::Kind::failed;
    rule.error = std::move(error);
    return rule;
}

// A file's classes from its whitespace attribute (as git check-attr prints
// it), core.whitespace's where it is unspecified, each list read by git
// through probe; and the words of the rule. Set: every class but
// tab-in-indent and cr-at-eol, by core.whitespace's tab width; unset: none.
void applyWhitespace(GitRule& rule, const AttributeValue& attribute, const std::string& coreWhitespace,
                     WhitespaceProbe& probe);

// The answer git gives from these attributes and this configuration.
enum class AutoCrlf { isFalse, isTrue, input };
GitRule gitRuleOf(const AttributeValue& text, const AttributeValue& eol, const AttributeValue& crlf, AutoCrlf autocrlf,
                  const std::string& coreEol);

}  // namespace lnmap::files
