// The new file beside an original that becomes its new content: made
// without a name where the filesystem can, else under a temporary name
// (temporary_name.h), and named before it replaces the original.
#pragma once

#include <sys/types.h>

#include <string>

namespace lnmap::files {

// A new file in the folder open at folder, open for writing, for a file's
// new content: without a name where the filesystem makes one (name left
// empty), so that a kill leaves nothing behind; else under a new temporary
// name. -1 with errno where neither can be made.
int makeTemporaryFile(int folder, mode_t mode, std::string& name);
// Names a complete file made without a name: a new temporary name in the
// folder, set in name. 0, or -1 with errno.
int nameTemporaryFile(int fd, int folder, std::string& name);

}  // namespace lnmap::files
