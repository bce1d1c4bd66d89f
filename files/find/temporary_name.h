// The names of lnmap-files' temporary files, made and recognised here alone,
// so that a name from any source (an operand, a list, a walk) that one of
// them left is told apart the same way, and the replace makes its files
// under them.
#pragma once

#include <string>

namespace lnmap::files {

// The prefix of every temporary file's name; 16 hex digits follow it.
inline constexpr char kTemporaryPrefix[] = ".lnmap-files-";

// A name for a new temporary file, not made before in this process.
std::string newTemporaryName();
// Whether a name (without its folder) is one of lnmap-files' temporary files.
bool isTemporaryName(const char* name);

}  // namespace lnmap::files
