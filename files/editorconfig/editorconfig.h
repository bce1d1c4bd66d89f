// A file's properties as the .editorconfig files above it give them, read by
// the EditorConfig project's own library (never a parser of ours).
//
// The room editorconfig/: the EditorConfig library asked; it includes
// system/ and vocabulary/ alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/line_ends.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// Whether this build reads .editorconfig files (it needs the library).
bool editorconfigBuilt();

// What the .editorconfig files say of one file: each property found or not.
struct EditorconfigRule {
    bool failed = false;
    std::string error;    // failed: which .editorconfig, and what is wrong
    bool hasEnd = false;  // end_of_line = lf, crlf or cr
    LineEnd end{};
    // charset = utf-8 removes a UTF-8 byte order mark, utf-8-bom adds one;
    // keep where charset is unset or another.
    Edge bom = Edge::keep;
    std::string charset;  // as written, lowercased, where it sets bom or encoding
    // charset = utf-16le or utf-16be: the file is UTF-16 in that order.
    Encoding encoding = Encoding::bytes;
    // insert_final_newline = true adds a final line end, false removes it.
    Edge finalLineEnd = Edge::keep;
    // trim_trailing_whitespace = true removes trailing blanks, false keeps
    // them (before --trailing-whitespace); unset where neither.
    std::optional<bool> trimBlanks;
    // indent_style = tab or space (none where unset), the tab width
    // (tab_width, which the library gives indent_size's number where it is
    // unset; else 8), and max_line_length (0: off or unset).
    enum class Indent { none, tab, space };
    Indent indent = Indent::none;
    unsigned tabWidth = 8;
    std::uint64_t maxLineLength = 0;
};

// The rule for the file at an absolute path. Unknown values are as unset.
EditorconfigRule editorconfigRuleOf(const std::string& absolutePath);

}  // namespace lnmap::files
