// The metadata a converted file takes from its original: owner, group,
// extended attributes (ACLs and security labels among them), mode and, if
// asked, times.
#pragma once

#include <string>

#include "files/system/system.h"

namespace lnmap::files {

// The mode a new file for an original of mode `mode` is made with, granting
// nobody more than the original does, which most files then keep without a
// chmod: its owner's bits and what all may read or run. Until the chown the
// group is the creator's, so it gets no more than all; write for group or
// others waits for the chmod.
constexpr mode_t earlyModeOf(mode_t mode) { return (mode & 0700) | (mode & 0005) | ((mode & 0005) << 3); }

// Gives the new file `to` the metadata of the original `from`, as st
// describes it (times only where asked). Empty, or why it failed.
std::string keepMetadata(int from, const FileStatus& st, int to, bool times);

// Gives the new file `to` the inode flags of the original `from` that a copy
// carries (chattr's d, A, c, C, s, u, S), before anything is written to it:
// some take only on an empty file. Empty, or why it failed; a filesystem
// without flags has none to keep.
std::string keepInodeFlags(int from, int to);

// Gives `to` exactly the extended attributes of `from`: those it got from its
// folder and `from` lacks go. 0, or the error number of the first call that
// failed; a filesystem without extended attributes has none to copy.
// changed: set where an attribute was set on `to` or removed from it.
int copyAttributes(int from, int to, bool& changed);

}  // namespace lnmap::files
