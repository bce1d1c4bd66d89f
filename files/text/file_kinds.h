// What a file holds, in words: its kind and its line ends, as --info,
// --json, --check -v and the summary name them.
#pragma once

#include <string>

#include "engine/line_end_converter.h"

namespace lnmap::files {

// What a file holds, in a word: lf, crlf, cr (one kind of line end), mixed,
// none (no line end), binary (a NUL byte).
const char* kindOfFile(const LineEndCounts& counts);
// What --check -v says of a file that would change: the line ends it
// holds ("mixed: 12 CR LF, 3 LF").
std::string lineEndsHeld(const LineEndCounts& counts);
// The number of kinds, and a kind's place among them (kindOfFile's order:
// lf, crlf, cr, mixed, none, binary).
inline constexpr int kFileKindCount = 6;
int kindNumberOf(const LineEndCounts& counts);

}  // namespace lnmap::files
