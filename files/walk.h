// Finding the files to convert: the operands, the names of --files0-from,
// and with -r the files of the folders among them. Each name is resolved
// once, to a folder held open and a name in it; from there on files are
// reached through that folder's descriptor only.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/report.h"
#include "files/settings.h"

namespace lnmap::files {

// A folder held open for the files found in it.
struct Folder {
    int fd = -1;
    std::string path;  // as the user would write it, for messages
    dev_t device = 0;
    ino_t inode = 0;
    Folder(int descriptor, std::string name) : fd(descriptor), path(std::move(name)) {}
    // The path of a name in this folder, as messages show it.
    std::string pathOf(const std::string& name) const;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// A regular file to convert: its folder, its name there, and its size when
// it was found (0 where the walk did not ask: with no progress line to draw,
// a folder's listing tells regular files without a stat of each).
struct Target {
    std::shared_ptr<Folder> folder;
    std::string name;
    std::uint64_t size;

    std::string shownName() const;
};

// The files to convert, each name in each folder once (a file reached again
// by another name has more than one link, and is left alone), in the order
// found. What is left alone on the way is told to report. stop (where given),
// once nonzero, ends the search early, also a wait for names to read.
std::vector<Target> findTargets(const Settings& settings, Report& report, const std::atomic<int>* stop = nullptr);

}  // namespace lnmap::files
