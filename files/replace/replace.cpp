// Replacing the originals of a batch of converted files: flushed to disk
// first, each renamed over its original only if the original is still the
// file read as it was read, then the folders flushed.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "files/replace/convert.h"
#include "files/replace/temporary.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// Why a file of a stopped run is left.
const char kInterrupted[] = "interrupted; left as it is";

bool sameTimes(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the file st describes is still the one read, as it was read.
bool unchangedSince(const FileStatus& now, const FileStatus& then) {
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           sameTimes(now.st_mtim, then.st_mtim) && sameTimes(now.st_ctim, then.st_ctim);
}

}  // namespace

void Converter::abandon(std::vector<Prepared>& batch) {
    std::vector<int> originals;
    for (Prepared& p : batch) {
        if (p.temporaryFd >= 0) (void)sys().close(p.temporaryFd);  // removed next: a failed close loses nothing
        const bool removed = p.temporary.empty() || removeTemporary(p.target, p.temporary);
        originals.push_back(p.fd);
        settleStopped(p.target, removed);
    }
    closer_.close(originals);
    batch.clear();
}

void Converter::commit(std::vector<Prepared>& batch) {
    if (batch.empty()) return;
    const bool batched = settings_.flush == Flush::batch;
    if (batched) syncFilesystems(batch);
    std::vector<const Prepared*> renamed;
    std::vector<int> originals;
    for (Prepared& p : batch) {
        if (const std::string reason = replaceOriginal(p, batched); !reason.empty()) {
            const bool removed = p.temporary.empty() || removeTemporary(p.target, p.temporary);
            if (reason == kInterrupted) {
                settleStopped(p.target, removed);
            } else {
                settle(p.target, Outcome::failed, reason);
            }
        } else {
            renamed.push_back(&p);
        }
        originals.push_back(p.fd);
    }
    closer_.close(originals);
    flushFolders(renamed, batched);
    batch.clear();
}

// In batches, one filesystem sync writes the files of each filesystem and
// flushes the disk's cache before any is renamed; then each file's own wait
// for its write-back, with nothing left to write, tells that file's errors
// and no other program's (a filesystem sync reports none before Linux 5.8,
// and any file's since), without a cache flush a file.
void Converter::syncFilesystems(const std::vector<Prepared>& batch) {
    std::set<FileDevice> synced;
    for (const Prepared& p : batch) {
        if (!synced.insert(p.original.st_dev).second) continue;
        // Its result is not ours to judge: each file's wait says whether its
        // own data failed.
        (void)sys().syncfs(p.temporaryFd >= 0 ? p.temporaryFd : p.fd);
    }
}

// Renames a prepared file over its original, unless its data did not reach
// the disk or the original changed meanwhile: empty, or why not.
std::string Converter::replaceOriginal(Prepared& p, bool batched) {
    const Target& target = p.target;
    const HeldFolder held(*target.folder);
    const int folder = held.fd();
    std::string reason;
    FileStatus now{};
    if (batched && p.temporaryFd >= 0 && sys().writtenBack(p.temporaryFd) != 0) {
        reason = "flushing to disk: " + reasonOf(errno);  // its own data did not reach the disk
    } else if (stopped(stop_)) {
        reason = kInterrupted;
    } else if (folder < 0) {
        reason = held.error();
    } else if (sys().fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        reason = reasonOf(errno);
    } else if (!unchangedSince(now, p.original)) {
        reason = "changed while it was converted; left as it is";
    } else if (p.temporary.empty()) {
        // Complete and on disk: named now, to be renamed over the original.
        if (nameTemporaryFile(p.temporaryFd, folder, p.temporary) != 0) {
            reason = "naming its new content beside it: " + reasonOf(errno);
        }
    }
    if (p.temporaryFd >= 0) {
        if (sys().close(p.temporaryFd) != 0 && reason.empty()) reason = "flushing to disk: " + reasonOf(errno);
        p.temporaryFd = -1;
    }
    if (reason.empty() && sys().renameat(folder, p.temporary.c_str(), folder, target.name.c_str()) != 0) {
        reason = "replacing it: " + reasonOf(errno);
    }
    return reason;
}

// The renames reach the disk with their folders. In batches, one sync a
// filesystem; only where it fails, whose error it was is asked of each
// folder (a sync reports any program's). Else one fsync a folder. Each
// renamed file is then told.
void Converter::flushFolders(const std::vector<const Prepared*>& renamed, bool batched) {
    std::set<FileDevice> failedSync;
    if (batched) {
        std::set<FileDevice> synced;
        for (const Prepared* p : renamed) {
            if (!synced.insert(p->original.st_dev).second) continue;
            const HeldFolder folder(*p->target.folder);
            if (folder.fd() < 0 || sys().syncfs(folder.fd()) != 0) failedSync.insert(p->original.st_dev);
        }
    }
    std::map<const Folder*, std::string> folderFlush;  // by folder: empty, or why its flush failed
    for (const Prepared* p : renamed) {
        const Folder* folder = p->target.folder.get();
        if (folderFlush.count(folder) != 0) continue;
        std::string& failure = folderFlush[folder];
        if (batched && failedSync.count(p->original.st_dev) == 0) continue;
        const HeldFolder held(*p->target.folder);
        if (held.fd() < 0) {
            failure = held.error();
        } else if (sys().fsync(held.fd()) != 0) {
            failure = reasonOf(errno);
        }
    }
    for (const Prepared* p : renamed) {
        if (const std::string& failure = folderFlush[p->target.folder.get()]; !failure.empty()) {
            settle(p->target, Outcome::failed, "converted, but flushing its folder failed: " + failure);
        } else {
            settle(p->target, Outcome::converted);
        }
    }
}

}  // namespace lnmap::files
