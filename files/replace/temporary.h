// The names of lnmap-files' temporary files: made and recognised here alone,
// so that a name from any source (an operand, a list, a walk) that one of
// them left is told apart the same way.
#pragma once

#include <sys/types.h>

#include <string>

namespace lnmap::files {

// The prefix of every temporary file's name; 16 hex digits follow it.
inline constexpr char kTemporaryPrefix[] = ".lnmap-files-";

// A name for a new temporary file, not made before in this process.
std::string newTemporaryName();
// A new file in the folder open at folder, open for writing, for a file's
// new content: without a name where the filesystem makes one (name left
// empty), so that a kill leaves nothing behind; else under a new temporary
// name. -1 with errno where neither can be made.
int makeTemporaryFile(int folder, mode_t mode, std::string& name);
// Names a complete file made without a name: a new temporary name in the
// folder, set in name. 0, or -1 with errno.
int nameTemporaryFile(int fd, int folder, std::string& name);
// Whether a name (without its folder) is one of lnmap-files' temporary files.
bool isTemporaryName(const char* name);

}  // namespace lnmap::files
