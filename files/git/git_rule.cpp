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
    return Action::undefined;
}

// An attribute as .gitattributes writes it.
std::string written(const char* name, const AttributeValue& attribute) {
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
    if (action == Action::binary) {
        rule.kind = GitRule::Kind::notText;
        rule.attributes = attributes;
        return rule;
    }
    // eol sets text too, and its own line end.
    if (eol.is("lf") || eol.is("crlf")) {
        const bool crlfEol = eol.is("crlf");
        if (action == Action::autoText) {
            action = crlfEol ? Action::autoCrlf : Action::autoInput;
        } else {
            action = crlfEol ? Action::textCrlf : Action::textInput;
        }
        attribute("eol=" + eol.value);
    }
    // Where the attributes name no line end, the configuration does.
    std::string configured;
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
            if (autocrlf == AutoCrlf::isFalse) return rule;  // open
            isAuto = true;
            toCrlf = configuredCrlf();
            break;
        case Action::text: toCrlf = configuredCrlf(); break;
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

WhitespaceClasses whitespaceClassesOf(const std::string& list) {
    // Git's names in its order: a prefix takes the first it begins.
    struct Named {
        const char* name;
        bool eol;
        bool eof;
    };
    constexpr Named kNames[] = {{"trailing-space", true, true},        {"space-before-tab", false, false},
                                {"indent-with-non-tab", false, false}, {"cr-at-eol", false, false},
                                {"blank-at-eol", true, false},         {"blank-at-eof", false, true},
                                {"tab-in-indent", false, false}};
    WhitespaceClasses classes;
    std::size_t at = 0;
    while (at < list.size()) {
        at = list.find_first_not_of(", \t\n\r", at);
        if (at == std::string::npos) break;
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string token = list.substr(at, end - at);
        at = end;
        const bool negated = token[0] == '-';
        if (negated) token.erase(0, 1);
        if (token.empty()) break;
        for (const Named& named : kNames) {
            if (std::string(named.name).compare(0, token.size(), token) != 0) continue;
            if (named.eol) classes.blankAtEol = !negated;
            if (named.eof) classes.blankAtEof = !negated;
            break;
        }
    }
    return classes;
}

void applyWhitespace(GitRule& rule, const AttributeValue& attribute, const std::string& coreWhitespace) {
    WhitespaceClasses classes;
    switch (attribute.state) {
        case AttributeValue::State::unset:
            classes = {false, false};
            rule.whitespaceWords = "-whitespace by .gitattributes";
            break;
        case AttributeValue::State::unspecified:
            classes = whitespaceClassesOf(coreWhitespace);
            rule.whitespaceWords = "core.whitespace=" + coreWhitespace;
            break;
        case AttributeValue::State::value:
            classes = whitespaceClassesOf(attribute.value);
            rule.whitespaceWords = "whitespace=" + attribute.value + " by .gitattributes";
            break;
        case AttributeValue::State::set: break;
    }
    rule.blanksExempt = !classes.blankAtEol;
    rule.endExempt = !classes.blankAtEof;
}

}  // namespace lnmap::files
