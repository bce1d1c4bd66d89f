// What a file holds, in words: its kind and its line ends, as --info,
// --json, --check -v, the findings and the summary name them; and a line
// end's name in a rule.
#pragma once

#include <cstddef>
#include <string>

#include "engine/line_end_converter.h"

namespace lnmap::files {

// What a file holds: one kind of line end, several (mixed), none, or a NUL
// byte (binary).
enum class FileKind { lf, crlf, cr, mixed, none, binary, kFileKinds };
inline constexpr std::size_t kFileKindCount = static_cast<std::size_t>(FileKind::kFileKinds);

FileKind fileKindOf(const LineEndCounts& counts);
// Its name, as --info and --json give it: lf, crlf, cr, mixed, none, binary.
const char* fileKindName(FileKind kind);

// A kind of line end (a LineEndKind) as messages name it: "CR LF", "LF", "CR".
const char* lineEndWords(unsigned kind);
inline const char* lineEndWords(const LineEnd& end) { return lineEndWords(kindOf(end)); }
// A line end as .editorconfig and git name it: "crlf", "lf", "cr".
const char* ruleName(const LineEnd& end);

// What --check -v says of a file that would change: the line ends it
// holds ("mixed: 12 CR LF, 3 LF"; "no line end" where it holds none).
std::string lineEndsHeld(const LineEndCounts& counts);

}  // namespace lnmap::files
