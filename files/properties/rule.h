// A file's rule, chosen before it is read: its line end (rules/ composes
// it) and each other property's, one member a property, each made by its
// module here.
//
// The room properties/: a property of a file's text (the mark and charset,
// the final line end, trailing whitespace, CR before CR LF) as one module
// each: where its rule comes from, what the facts pass counts for it, how it
// changes the bytes, and its finding's words, listed once in properties.h;
// it includes editorconfig/, git/, facts/, text/, system/ and vocabulary/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/line_ends.h"
#include "files/editorconfig/editorconfig.h"
#include "files/facts/line_lengths.h"
#include "files/facts/whitespace_errors.h"
#include "files/git/git_rule.h"
#include "files/properties/charset.h"
#include "files/properties/cr_before_crlf.h"
#include "files/properties/final_line_end.h"
#include "files/properties/git_whitespace.h"
#include "files/properties/indentation.h"
#include "files/properties/line_length.h"
#include "files/properties/trailing_whitespace.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

struct FileRule {
    // Whether the file is read: to convert it (or to tell what it holds),
    // or left (outcome, reason) before it is opened.
    bool read = true;
    // The kinds of line end converted, and what they become. Where no rule
    // names a line end, none is converted (keepsEnds), and a final line end
    // added is of the kind the file holds most.
    unsigned from = kAnyLineEnd;
    LineEnd to{};
    bool keepsEnds = false;
    // keepsEnds because a rule says so: "not text by .gitattributes (-text)".
    std::string keptBy;
    bool fromGit = false;  // git gives the line end: its kinds alone, CR LF and LF
    // Which rule gives `to` ("crlf by .editorconfig"), for --info, -v and
    // --check -v; empty where -t alone decides without rules.
    std::string words;
    bool judged = false;   // text=auto: converted only where git's test finds it text
    std::string judgedBy;  // what asks for git's test: "text=auto", "core.autocrlf=true"
    // Where both rules give a line end and they differ: what the one not
    // followed says ("lf by .editorconfig"); else empty.
    std::string conflict;
    // The other properties, each its module's.
    CharsetRule charset;
    FinalLineEndRule finalLineEnd;
    TrailingWhitespaceRule blanks;
    CrBeforeCrLfRule crBeforeCrLf;
    GitWhitespaceRule whitespace;
    IndentationRule indentation;
    LineLengthRule lineLength;
    // A rule names a property besides the line end.
    bool namesOthers = false;
    Outcome outcome = Outcome::failed;
    std::string reason;
};

// What a property's rule is made of: the command line, what git and the
// .editorconfig files say of the file (editorconfigAsked: --editorconfig,
// and the lookup did not fail), and its name in its folder (empty for the
// stream).
struct RuleSources {
    const Settings& settings;
    const GitRule& git;
    const EditorconfigRule& editorconfig;
    bool editorconfigAsked;
    const std::string& name;
};

// What a rule's properties change in a file, as its facts show them.
struct EdgeChanges {
    bool dropMark = false;
    bool addMark = false;
    bool notUtf8 = false;      // a mark is to be added, but the file is not valid UTF-8
    bool notUtf8Text = false;  // a rule names UTF-8, and the text, checked, is not
    bool addFinal = false;
    bool removeFinal = false;
    std::uint64_t blankLines = 0;  // lines whose trailing blanks go
    std::uint64_t firstBlankLine = 0;
    const std::vector<std::uint64_t>* blankLinesListed = nullptr;  // each (the facts'), where listed
    std::uint64_t crBeforePairs = 0;                               // CRs right before a CR LF pair that go
    std::uint64_t firstCrBeforePairLine = 0;
    const WhitespaceErrors* whitespace = nullptr;  // git's whitespace errors found (the facts'), where checked
    // The indent's errors by .editorconfig's indent_style, rewritten where
    // asked (--fix-indentation); the lines longer than max_line_length,
    // never rewritten.
    const WhitespaceErrors* indentation = nullptr;
    bool fixIndentation = false;
    const LongLines* longLines = nullptr;

    // What converting changes.
    bool any() const {
        return dropMark || addMark || addFinal || removeFinal || blankLines != 0 || crBeforePairs != 0 ||
               whitespace != nullptr || (indentation != nullptr && fixIndentation);
    }
    // What is not as the rules say and converting leaves as it is.
    bool leftAsIs() const { return (indentation != nullptr && !fixIndentation) || longLines != nullptr; }
};

}  // namespace lnmap::files
