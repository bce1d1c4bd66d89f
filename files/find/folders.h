// The folders files are found in, and the descriptors open on them. A folder
// is known by its parent and its name there (or, for one named on the
// command line, its path) and by its device and inode; its descriptor is
// opened when a job needs it and closed again when the descriptors open on
// folders reach their budget, the least recently used first. Reopened from
// its parent, it must be the same folder (device and inode), or it is not
// used.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "files/system/system.h"

namespace lnmap::files {

class OpenFolders;

struct Folder {
    // A folder named by a path, opened with these open flags (O_NOFOLLOW or 0).
    Folder(OpenFolders& folders, std::string atPath, int openFlags);
    // A folder in another, called so there.
    Folder(OpenFolders& folders, std::shared_ptr<Folder> in, const std::string& called);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The path of an entry of this folder, as messages show it.
    std::string pathOf(const std::string& entry) const;
    // An entry's path from the root, as absolute is.
    std::string absolutePathOf(const std::string& entry) const;

    OpenFolders& owner;
    const std::shared_ptr<Folder> parent;  // nullptr for a folder named by a path
    const std::string name;                // in parent, or the path
    const std::string path;                // as the user would write it, for messages
    const std::string absolute;            // from the root, links resolved, for rules that match paths
    const int flags;
    FileDevice device = 0;  // known once first opened, or from the parent's listing
    FileInode inode = 0;
    bool known = false;

private:
    friend class OpenFolders;
    // Changed under owner's mutex; a hold of a folder already held (and a
    // release that leaves it held) takes neither, so that jobs at one
    // folder's files don't wait on each other.
    std::atomic<int> fd_{-1};
    std::atomic<unsigned> holds_{0};
    std::list<Folder*>::iterator idle_;  // in owner's idle list, while open and not held
};

// The error a folder's descriptor can't be had with when the folder found
// at its name is no longer the one walked.
inline constexpr int kFolderReplaced = -2;

class OpenFolders {
public:
    // budget: the most descriptors held open on folders while some are not
    // in use (those in use at once may pass it).
    explicit OpenFolders(std::size_t budget);
    ~OpenFolders();
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;

    // The folder's descriptor, open until release; else -1 with errno set
    // (kFolderReplaced's value where another folder now has its name).
    int hold(Folder& folder);
    void release(Folder& folder);

private:
    friend struct Folder;
    int holdLocked(Folder& folder);
    void releaseLocked(Folder& folder);
    int openChecked(Folder& folder, int at);
    void forget(Folder& folder);  // from ~Folder

    const std::size_t budget_;
    std::mutex mutex_;
    std::list<Folder*> idle_;  // open and not held, the least recently used first
    std::size_t open_ = 0;
};

// A folder's descriptor for a scope: fd() is -1 where it can't be had, with
// error() saying why.
class HeldFolder {
public:
    explicit HeldFolder(Folder& folder);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int fd() const { return fd_; }
    // Why it can't be had, as a message says it.
    std::string error() const;

private:
    Folder& folder_;
    int fd_;
    int error_ = 0;
};

}  // namespace lnmap::files
