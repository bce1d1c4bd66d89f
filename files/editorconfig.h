// A file's end_of_line as the .editorconfig files above it give it, read by
// the EditorConfig project's own library (never a parser of ours).
#pragma once

#include <string>

#include "engine/line_ends.h"

namespace lnmap::files {

// Whether this build reads .editorconfig files (it needs the library).
bool editorconfigBuilt();

struct EndOfLine {
    enum class State { found, none, failed } state = State::none;
    LineEnd end{};
    std::string error;  // failed: which .editorconfig, and what is wrong
};

// The end_of_line for the file at an absolute path: found (lf, crlf or cr),
// none (no rule, or another value), or failed (a .editorconfig that can't be
// read).
EndOfLine editorconfigEndOfLine(const std::string& absolutePath);

}  // namespace lnmap::files
