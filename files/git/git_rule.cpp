/*
 * Turns git's attributes and configuration values into a GitRule. gitRuleOf settles the line ends:
 * text, or else crlf, picks an Action, eol refines it, and the configuration fills in a line end
 * that is still open. applyWhitespace fills the whitespace fields of a rule separately, through a
 * probe that has git read the class lists. Both also record in words which setting decided, for
 * messages.
 */
#include "files/git/git_rule.h"

namespace lnmap::files {

namespace {

// The transitions git makes from a file's attributes to what it does with
// its line ends.
enum class Action { undefined, binary, text, textInput, textCrlf, autoText, autoInput, autoCrlf };

Action actionOf(const AttributeValue& attribute) {
    if (attribute.state == AttributeValue::State::set) return Action::text;
    if (attribute.state == AttributeValue::State::unset) return Action::binary;
    if (attribute.is("input")) return Action::textInput;
    if (attribute.is("auto")) return Action::autoText;
    // Any other value, such as text=foo, counts as if the attribute were unspecified, so gitRuleOf
    // goes on to crlf.
    return Action::undefined;
}

// An attribute as .gitattributes writes it.
std::string written(const char* name, const AttributeValue& attribute) {
    // Gives "text", "-text" or "text=auto". Called only for an attribute that decided something,
    // so the unspecified state doesn't reach the last line.
    if (attribute.state == AttributeValue::State::set) return name;
    if (attribute.state == AttributeValue::State::unset) return std::string("-") + name;
    return std::string(name) + "=" + attribute.value;
}

}  // namespace

GitRule gitRuleOf(const AttributeValue& text, const AttributeValue& eol, const AttributeValue& crlf, AutoCrlf autocrlf,
                  const std::string& coreEol) {
    GitRule rule;
    std::string attributes;  // the attributes that decided, as written
    auto attribute = [&attributes](const std::string& one) { attributes += (attributes.empty() ? "" : " ") + one; };
    Action action = actionOf(text);
    if (action != Action::undefined) {
        attribute(written("text", text));
    } else {
        action = actionOf(crlf);  // the older name of text
        if (action != Action::undefined) attribute(written("crlf", crlf));
    }
    // Returns before eol is looked at: "-text eol=crlf" is still left alone, and eol isn't named
    // among what decided.
    if (action == Action::binary) {
        rule.kind = GitRule::Kind::notText;
        rule.attributes = attributes;
        return rule;
    }
    // eol sets text too, and its own line end.
    if (eol.is("lf") || eol.is("crlf")) {
        const bool crlfEol = eol.is("crlf");
        // Only text=auto keeps git's own test for text. Otherwise eol makes the file text
        // outright, even where neither text nor crlf is given, and it overrides the LF of
        // text=input: "text=input eol=crlf" ends in CRLF.
        if (action == Action::autoText) {
            action = crlfEol ? Action::autoCrlf : Action::autoInput;
        } else {
            action = crlfEol ? Action::textCrlf : Action::textInput;
        }
        attribute("eol=" + eol.value);
    }
    // Where the attributes name no line end, the configuration does.
    std::string configured;
    // Returns whether the line end is CRLF and notes in configured what said so, hence it is
    // called only where the attributes leave the line end open. core.autocrlf goes before
    // core.eol: input gives LF even with core.eol=crlf. With autocrlf false, a core.eol other than
    // crlf or lf gives LF and leaves configured empty.
    auto configuredCrlf = [&]() {
        if (autocrlf == AutoCrlf::isTrue) {
            configured = "core.autocrlf=true";
            return true;
        }
        if (autocrlf == AutoCrlf::input) {
            configured = "core.autocrlf=input";
            return false;
        }
        if (coreEol == "crlf" || coreEol == "lf") configured = "core.eol=" + coreEol;
        return coreEol == "crlf";
    };
    bool isAuto = false;
    bool toCrlf = false;
    switch (action) {
        case Action::undefined:
            // core.eol alone doesn't make a file text: with no attribute and autocrlf false, the
            // rule stays open even where core.eol=crlf.
            if (autocrlf == AutoCrlf::isFalse) return rule;  // open
            isAuto = true;
            toCrlf = configuredCrlf();
            break;
        case Action::text: toCrlf = configuredCrlf(); break;
        // toCrlf stays false, so the end is LF, and configured stays empty as the configuration
        // had no say.
        case Action::textInput: break;
        case Action::textCrlf: toCrlf = true; break;
        case Action::autoText:
            isAuto = true;
            toCrlf = configuredCrlf();
            break;
        case Action::autoInput: isAuto = true; break;
        case Action::autoCrlf:
            isAuto = true;
            toCrlf = true;
            break;
        case Action::binary: break;
    }
    rule.kind = isAuto ? GitRule::Kind::autoText : GitRule::Kind::text;
    rule.end = toCrlf ? kCrLfLineEnd : kLfLineEnd;
    rule.attributes = attributes;
    rule.configured = configured;
    return rule;
}

void applyWhitespace(GitRule& rule, const AttributeValue& attribute, const std::string& coreWhitespace,
                     WhitespaceProbe& probe) {
    // Set before git is asked, so a rule whose list git refuses counts as asked too, with
    // whitespaceError telling why.
    rule.whitespaceAsked = true;
    WhitespaceClasses& classes = rule.whitespace;
    std::string error;
    bool ok = true;
    switch (attribute.state) {
        case AttributeValue::State::unset:
            ok = probe.classesOf(coreWhitespace, classes, error);  // its tab width alone
            // Must follow classesOf, which overwrites classes as a whole. Clearing the bits alone
            // keeps the tab width just read.
            classes.bits = 0;
            rule.whitespaceWords = "-whitespace by .gitattributes";
            rule.whitespaceBy = ".gitattributes (-whitespace)";
            break;
        case AttributeValue::State::unspecified:
            ok = probe.classesOf(coreWhitespace, classes, error);
            rule.whitespaceWords = "core.whitespace=" + coreWhitespace;
            rule.whitespaceBy = "core.whitespace";
            break;
        case AttributeValue::State::value:
            // The attribute's list takes the place of core.whitespace; the two aren't joined.
            ok = probe.classesOf(attribute.value, classes, error);
            rule.whitespaceWords = "whitespace=" + attribute.value + " by .gitattributes";
            rule.whitespaceBy = ".gitattributes (whitespace=" + attribute.value + ")";
            break;
        case AttributeValue::State::set:
            ok = probe.classesOf(coreWhitespace, classes, error);
            // Replaces the bits core.whitespace gave and keeps its tab width. whitespaceWords
            // isn't set here: both blank-at-eol and blank-at-eof are among these bits, so neither
            // exemption below can hold.
            classes.bits = WhitespaceClasses::blankAtEol | WhitespaceClasses::blankAtEof |
                           WhitespaceClasses::spaceBeforeTab | WhitespaceClasses::indentWithNonTab;
            rule.whitespaceBy = ".gitattributes (whitespace)";
            break;
    }
    if (!ok) {
        // Both exemptions keep the values they had, as classes says nothing reliable about a
        // refused list.
        rule.whitespaceError = error;
        return;
    }
    // A class left out means git finds no error there. With -whitespace the bits are 0, so both
    // exemptions hold.
    rule.blanksExempt = !classes.has(WhitespaceClasses::blankAtEol);
    rule.endExempt = !classes.has(WhitespaceClasses::blankAtEof);
}

}  // namespace lnmap::files
