// A file's target line end, chosen before it is read: by git, by the
// .editorconfig files above it, or by -t, and the words that say which; and
// what becomes of its edges (the byte order mark, the final line end).
//
// The room rules/: git's, EditorConfig's and the command line's rules for a
// file, composed; it includes git/, facts/, text/, system/ and vocabulary/.
#pragma once

#include <string>

#include "files/git/git_rule.h"
#include "files/rules/editorconfig.h"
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
    // git's text with CR LF: its round trip takes out a CR right before a
    // CR LF pair, as it does.
    bool dropCrBeforePair = false;
    // Which rule gives `to` ("crlf by .editorconfig"), for --info, -v and
    // --check -v; empty where -t alone decides without rules.
    std::string words;
    bool judged = false;   // text=auto: converted only where git's test finds it text
    std::string judgedBy;  // what asks for git's test: "text=auto", "core.autocrlf=true"
    // Where both rules give a line end and they differ: what the one not
    // followed says ("lf by .editorconfig"); else empty.
    std::string conflict;
    Edge bom = Edge::keep;
    std::string bomWords;  // which rule: "charset = utf-8", "--bom=remove"
    // charset = utf-8 or utf-8-bom: the text is to be UTF-8, which --check
    // judges (nothing transcodes it); bomWords names the rule.
    bool utf8 = false;
    Edge finalLineEnd = Edge::keep;
    std::string finalWords;   // "insert_final_newline = true", "--final-line-end=add"
    bool trimBlanks = false;  // the spaces and tabs before each line end and at the end removed
    std::string trimWords;    // "trim_trailing_whitespace = true (.editorconfig)", "--trailing-whitespace=remove"
    bool keepBreaks = false;  // trimBlanks: Markdown's hard breaks kept as two spaces (--keep-markdown-breaks)
    // A rule names a property besides the line end: the mark, the final
    // line end, the blanks.
    bool namesOthers = false;
    // The encoding a rule names (UTF-16 only; bytes where none does): a file
    // is UTF-16 if it begins with a UTF-16 byte order mark, or where a rule
    // names it, and in either case has an even length and no NUL unit.
    Encoding encoding = Encoding::bytes;
    std::string encodingWords;  // "working-tree-encoding=UTF-16LE-BOM by .gitattributes"
    Outcome outcome = Outcome::failed;
    std::string reason;
};

// git: what git gives it, with --gitattributes; editorconfig: what the
// .editorconfig files say of it, with --editorconfig; name: its name in its
// folder (empty for the stream), for the patterns of --keep-markdown-breaks.
FileRule ruleOf(const Settings& settings, const GitRule& git, const EditorconfigRule& editorconfig,
                const std::string& name = {});

// What a rule's edges change in a file that holds counts, mark telling
// whether it begins with a UTF-8 byte order mark.
struct EdgeChanges {
    bool dropMark = false;
    bool addMark = false;
    bool notUtf8 = false;      // a mark is to be added, but the file is not valid UTF-8
    bool notUtf8Text = false;  // a rule names UTF-8 (utf8), and the text, judged, is not
    bool addFinal = false;
    bool removeFinal = false;
    std::uint64_t blankLines = 0;  // lines whose trailing blanks go
    std::uint64_t firstBlankLine = 0;
    std::uint64_t crBeforePairs = 0;  // CRs right before a CR LF pair that go
    std::uint64_t firstCrBeforePairLine = 0;

    bool any() const { return dropMark || addMark || addFinal || removeFinal || blankLines != 0 || crBeforePairs != 0; }
};
// For UTF-16 text (utf16), counts are in units and mark is its UTF-16 mark,
// which stays: --bom concerns UTF-8 alone.
EdgeChanges edgeChangesOf(const FileRule& rule, const LineEndCounts& counts, bool mark, bool validUtf8,
                          bool utf16 = false, std::uint64_t blankLines = 0, std::uint64_t firstBlankLine = 0);

}  // namespace lnmap::files
