// Finding the files to convert: the operands, the names of --files0-from,
// and with -r the files of the folders among them, handed on one by one as
// they are found. Each name is resolved once, to a folder and a name in it;
// from there on files are reached through that folder's descriptor only.
//
// The room find/: finding the files and handing them to the jobs; it
// includes report/, git/, jobs/, system/ and vocabulary/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/find/folders.h"
#include "files/find/rule_lookup.h"
#include "files/find/target.h"
#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

class GitAttributes;

// Hands take each file to convert, a batch at a time, each once (a file reached again by
// another name has more than one link, and is left alone; a folder reached
// again, by its device and inode, is not walked again), in the order found:
// folder by folder, each in name order, a folder's files before its
// subfolders. What is left alone on the way is told to report. Holds the
// names still to walk along the current path, the folders walked (by device
// and inode) and the files named (operands and lists); not the files found.
// stop (where given), once nonzero, ends the search early, also a wait for
// names to read. git (where given) is asked each file's rule, a folder's
// files at once, before they are handed on: the jobs never wait for each
// other's rules. (Each job asks the .editorconfig files itself.)
void findTargets(const Settings& settings, Report& report, OpenFolders& folders, const TakeTargets& take,
                 const std::atomic<int>* stop = nullptr, GitAttributes* git = nullptr);

}  // namespace lnmap::files
