/*
 * Turns the given names into a list of regular files, each held as an open folder plus a name in
 * it. findTargets drives one Finder: operand() settles what a name is, then hands a folder to
 * walk() and a single file to add(), where both paths meet and duplicates drop out. Problems go to
 * the report and the search carries on with the next name. The stop flag is polled between names,
 * folders and entries, and whatever was found before it was set is still returned.
 */
#include "files/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "files/system.h"
#include "files/temporary.h"

namespace lnmap::files {

// Runs when the last shared owner lets go. Targets are owners too, so a folder's descriptor
// outlives the Finder for as long as a target in it remains.
Folder::~Folder() {
    if (fd >= 0) sys().close(fd);
}

std::string Folder::pathOf(const std::string& name) const {
    // Keeps names as they were typed: "a.txt" is split into "." and "a.txt" and shown as "a.txt"
    // again, not "./a.txt". The next test does the same for "/", which would otherwise give
    // "//a.txt".
    if (path == ".") return name;
    if (!path.empty() && path.back() == '/') return path + name;
    return path + "/" + name;
}

std::string Target::shownName() const { return folder->pathOf(name); }

namespace {

std::string reasonOf(int err) { return std::strerror(err); }

class Finder {
public:
    Finder(const Settings& settings, Report& report, const std::atomic<int>* stop)
        : settings_(settings), report_(report), stop_(stop) {}
    // Relaxed order is enough, as the flag is only polled and no other data is read on the
    // strength of it.
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0; }

    void operand(const std::string& given);
    std::vector<Target> targets;

private:
    void walk(std::shared_ptr<Folder> root, dev_t device);
    void add(std::shared_ptr<Folder> folder, std::string name, std::uint64_t size);
    std::shared_ptr<Folder> openFolder(int at, const std::string& name, const std::string& shown, int flags);
    std::shared_ptr<Folder> folderAt(const std::string& path);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>* stop_;
    // Filled by folderAt alone; folders met in a walk are not entered here.
    std::map<std::string, std::shared_ptr<Folder>> operandFolders_;
    std::set<std::tuple<dev_t, ino_t, std::string>> added_;  // folder and name
};

// Asked only about folders met inside a walk, so a ".git" named as an operand is entered, and a
// regular file of that name is treated like any other file.
bool isVersionControl(const char* name) {
    return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".hg") == 0 || std::strcmp(name, ".svn") == 0;
}

void Finder::add(std::shared_ptr<Folder> folder, std::string name, std::uint64_t size) {
    // The key is the folder's identity, not its path, so "d/x" and "./d/x" count as one. This must
    // come before the total is raised, or a file reached twice would be counted twice. Two hard
    // links with different names both pass.
    if (!added_.emplace(folder->device, folder->inode, name).second) return;  // reached before
    report_.addToTotal(size);
    targets.push_back(Target{std::move(folder), std::move(name), size});
}

// A folder opened and told apart by its device and inode; nullptr after a
// report where it can't be.
std::shared_ptr<Folder> Finder::openFolder(int at, const std::string& name, const std::string& shown, int flags) {
    int fd = sys().openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags, 0);
    if (fd < 0) {
        report_.error(shown, reasonOf(errno));
        return nullptr;
    }
    // From here the Folder owns fd, so the early return below closes it too.
    auto folder = std::make_shared<Folder>(fd, shown);
    struct stat st {};
    if (sys().fstat(fd, &st) != 0) {
        report_.error(shown, reasonOf(errno));
        return nullptr;
    }
    folder->device = st.st_dev;
    folder->inode = st.st_ino;
    return folder;
}

// The folders of operands, opened once for all the names in each.
std::shared_ptr<Folder> Finder::folderAt(const std::string& path) {
    auto at = operandFolders_.find(path);
    if (at != operandFolders_.end()) return at->second;
    std::shared_ptr<Folder> folder = openFolder(AT_FDCWD, path, path, 0);
    // Only successes are remembered: a folder that can't be opened is tried, and reported, again
    // for each name in it.
    if (folder != nullptr) operandFolders_.emplace(path, folder);
    return folder;
}

void Finder::operand(const std::string& given) {
    std::string path = given;
    struct stat st {};
    // The link itself is examined, not what it points to, so that the followSymlinks setting can
    // decide.
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report_.error(given, reasonOf(errno));
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!settings_.followSymlinks) {
            report_.told(given, Outcome::symlink);
            return;
        }
        // The result has its links resolved, so the second stat below sees the real file or
        // folder. Targets found from here on are shown under this resolved path, not under the
        // link's name. The string comes from malloc, hence free.
        char* resolved = sys().realpath(given.c_str());
        if (resolved == nullptr) {
            report_.error(given, reasonOf(errno));
            return;
        }
        path = resolved;
        std::free(resolved);
        if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            report_.error(path, reasonOf(errno));
            return;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        if (!settings_.recursive) {
            report_.told(given, Outcome::notRegular, "left alone: a folder (-r converts the files in it)");
            return;
        }
        // Should a link have taken the folder's place since the stat, O_NOFOLLOW makes the open
        // fail instead of following it.
        std::shared_ptr<Folder> root = openFolder(AT_FDCWD, path, path, O_NOFOLLOW);
        if (root != nullptr) walk(root, root->device);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        report_.told(given, Outcome::notRegular);
        return;
    }
    // A file: its folder and its name there.
    const std::size_t slash = path.find_last_of('/');
    // "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt", "d/e/a.txt" gives "d/e" and
    // "a.txt". The slash == 0 case is needed because substr(0, 0) would leave an empty parent.
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        report_.error(given, reasonOf(ENOTDIR));
        return;
    }
    std::shared_ptr<Folder> folder = folderAt(parent);
    if (folder == nullptr) return;
    // Resolved again from the folder held, which is what is used from now on.
    if (sys().fstatat(folder->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report_.error(given, reasonOf(errno));
        return;
    }
    // The type is tested again because the name may have come to mean something else since the
    // first stat.
    if (!S_ISREG(st.st_mode)) {
        report_.told(given, S_ISLNK(st.st_mode) ? Outcome::symlink : Outcome::notRegular);
        return;
    }
    if (isTemporaryName(name.c_str())) {
        report_.told(given, Outcome::temporary);
        return;
    }
    add(std::move(folder), std::move(name), static_cast<std::uint64_t>(st.st_size));
}

// Every file below root, folder by folder, in name order; no links
// followed, and no other filesystem entered unless asked.
void Finder::walk(std::shared_ptr<Folder> root, dev_t device) {
    // Used as a stack, so the walk needs no recursion. With subfolders a and b, and c inside a,
    // the order is root, a, a/c, b; a folder's own files precede those of its subfolders.
    std::vector<std::shared_ptr<Folder>> pending{std::move(root)};
    while (!pending.empty() && !stopped()) {
        std::shared_ptr<Folder> folder = std::move(pending.back());
        pending.pop_back();
        // closedir closes the descriptor its stream was made from, so the stream gets a duplicate
        // and folder->fd stays open for the targets.
        const int listed = sys().dup(folder->fd);
        DIR* dir = listed >= 0 ? sys().fdopendir(listed) : nullptr;
        if (dir == nullptr) {
            // Saved first, since close may change errno.
            const int err = errno;
            if (listed >= 0) (void)sys().close(listed);  // never read: a failed close loses nothing
            report_.error(folder->path, reasonOf(err));
            continue;
        }
        // Names with the type the listing gives (DT_UNKNOWN where it gives none).
        std::vector<std::pair<std::string, unsigned char>> entries;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because storing an entry may set it.
        errno = 0;
        while (const dirent* entry = sys().readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.emplace_back(entry->d_name, entry->d_type);
            errno = 0;
        }
        const int readError = errno;
        (void)sys().closedir(dir);  // read only: a failed close loses nothing
        // The names read before the error are still handled.
        if (readError != 0) report_.error(folder->path, reasonOf(readError));
        // Listings come in no set order; sorting by byte value makes runs repeatable ("B" before
        // "a").
        std::sort(entries.begin(), entries.end());
        std::vector<std::shared_ptr<Folder>> subfolders;
        for (auto& entry : entries) {
            if (stopped()) return;
            std::string& name = entry.first;
            auto shown = [&folder, &name] { return folder->pathOf(name); };  // for messages only
            unsigned char type = entry.second;
            // Zeroed so that st_size is 0 for a file added without a stat.
            struct stat st {};
            // A file's size is needed for the progress line only.
            if (type == DT_UNKNOWN || (type == DT_REG && report_.showsProgress())) {
                if (sys().fstatat(folder->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) report_.error(shown(), reasonOf(errno));  // gone meanwhile: nothing to do
                    continue;
                }
                // Replaces the listed type with the current one; what is none of the three stays
                // DT_UNKNOWN and is reported as not regular.
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (!settings_.includeVcs && isVersionControl(name.c_str())) {
                    report_.note(shown(), "not entered: version control (--include-vcs enters it)");
                    continue;
                }
                std::shared_ptr<Folder> sub = openFolder(folder->fd, name, shown(), O_NOFOLLOW);
                if (sub == nullptr) continue;
                // Compared with the root's device, not the parent's. Skipping drops the only owner
                // of sub, which closes it.
                if (sub->device != device && !settings_.crossFilesystems) {
                    report_.note(shown(), "not entered: another filesystem (--cross-filesystems enters it)");
                    continue;
                }
                subfolders.push_back(std::move(sub));
            } else if (type == DT_REG) {
                if (isTemporaryName(name.c_str())) {
                    report_.told(shown(), Outcome::temporary);
                } else {
                    add(folder, std::move(name), static_cast<std::uint64_t>(st.st_size));
                }
            } else {
                // Links end here even with followSymlinks set, which applies to operands alone.
                report_.told(shown(), type == DT_LNK ? Outcome::symlink : Outcome::notRegular);
            }
        }
        // Subfolders in name order: the last pushed is taken first.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

// The NUL-separated names of a file, or of standard input for "-". A caught
// signal interrupts a read that waits (no handler restarts it) and ends the
// list.
bool readNames(const std::string& from, std::vector<std::string>& names, Report& report, const std::atomic<int>* stop) {
    int fd = from == "-" ? STDIN_FILENO : sys().openat(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        report.error(from, reasonOf(errno));
        return false;
    }
    std::string all;
    char buffer[65536];
    // Once false, no name is taken, so a list cut short never yields a truncated last name.
    bool ok = true;
    for (;;) {
        ssize_t got = sys().read(fd, buffer, sizeof buffer);
        if (got > 0) {
            all.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            report.error(from, reasonOf(errno));
            ok = false;
            break;
        } else if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
            // An interrupted read is retried unless stop is set; stopping is not reported as an
            // error.
            ok = false;
            break;
        }
    }
    if (fd != STDIN_FILENO) sys().close(fd);
    std::size_t at = 0;
    while (ok && at < all.size()) {
        // The last name needs no NUL after it, and a final NUL adds no empty name. "a", NUL, NUL,
        // "b" gives "a", one error at offset 2, then "b".
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        if (end == at) {
            report.error(from, "an empty name in the list");
        } else {
            names.push_back(all.substr(at, end - at));
        }
        at = end + 1;
    }
    return ok;
}

}  // namespace

std::vector<Target> findTargets(const Settings& settings, Report& report, const std::atomic<int>* stop) {
    Finder finder(settings, report, stop);
    for (const std::string& operand : settings.operands) {
        if (finder.stopped()) break;
        finder.operand(operand);
    }
    if (!settings.files0From.empty() && !finder.stopped()) {
        std::vector<std::string> names;
        // The result can be ignored: on failure names stays empty and the loop does nothing.
        readNames(settings.files0From, names, report, stop);
        for (const std::string& name : names) {
            if (finder.stopped()) break;
            finder.operand(name);
        }
    }
    // A member of a local object is not moved implicitly on return, so without std::move the list
    // would be copied.
    return std::move(finder.targets);
}

}  // namespace lnmap::files
