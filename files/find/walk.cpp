#include "files/find/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "files/find/excluded_paths.h"
#include "files/find/ignored_paths.h"
#include "files/find/name_list.h"
#include "files/find/rule_lookup.h"
#include "files/find/temporary_name.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

using Identity = std::pair<FileDevice, FileInode>;

// One entry of a folder's listing: its name and the type the listing gives
// (DT_UNKNOWN where it gives none).
struct Entry {
    std::string name;
    unsigned char type;
    bool operator<(const Entry& other) const { return name < other.name; }
};

class Finder {
public:
    Finder(const Settings& settings, Report& report, OpenFolders& folders, const TakeTargets& take,
           const std::atomic<int>* stop, GitAttributes* git)
        : settings_(settings),
          report_(report),
          folders_(folders),
          stop_(stop),
          rules_(git, take, stop),
          ignores_(settings, report, stop),
          excludes_(settings, report, stop) {}
    bool stopped() const { return files::stopped(stop_); }  // for findTargets

    void operand(const std::string& given);
    void namesFrom(const std::string& list) {
        readNameList(
            list, report_, stop_, [this](const std::string& name) { operand(name); }, [this] { rules_.handOn(); });
    }
    // The named files waiting for their rules, asked of git together.
    void handOn() { rules_.handOn(); }

private:
    bool resolve(const std::string& given, std::string& path, FileStatus& st);
    void namedFile(const std::string& given, const std::shared_ptr<Folder>& folder, std::string name,
                   bool linked = false);
    void walk(const std::shared_ptr<Folder>& root);
    bool list(const Folder& folder, int fd, std::vector<Entry>& entries);
    bool leaveIgnored(const Folder& folder, IgnoredPaths::Scope ignores, std::vector<Entry>& entries);
    bool leaveExcluded(const Folder& folder, int fd, std::vector<Entry>& entries);
    void leaveOut(const Folder& folder, std::vector<Entry>& entries, const std::vector<bool>& marked, Outcome outcome);
    // Whether a path named (a file or folder) is excluded, told where it
    // is; true too where it can't be said (told, and left alone).
    bool namedExcluded(const std::string& given, const std::string& absolutePath, bool folder);
    void take(const std::shared_ptr<Folder>& folder, int fd, FileDevice device, Entry& entry,
              std::vector<std::shared_ptr<Folder>>& subfolders);
    void add(const std::shared_ptr<Folder>& folder, std::string name, std::uint64_t size, Origin origin = Origin::found,
             std::string called = {});
    std::shared_ptr<Folder> folderAt(const std::string& path);

    const Settings& settings_;
    Report& report_;
    OpenFolders& folders_;
    const std::atomic<int>* stop_;
    RuleLookup rules_;
    std::map<std::string, std::shared_ptr<Folder>> operandFolders_;
    std::set<Identity> walked_;  // folders listed
    std::set<Identity> named_;   // files named as operands or in lists
    // And by their folder and name: a named file already replaced has
    // another inode by the time a walk, or another spelling, reaches it.
    std::set<std::pair<Identity, std::string>> namedEntries_;
    IgnoredPaths ignores_;
    ExcludedPaths excludes_;
};

bool isVersionControl(const char* name) {
    return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".hg") == 0 || std::strcmp(name, ".svn") == 0;
}

void Finder::add(const std::shared_ptr<Folder>& folder, std::string name, std::uint64_t size, Origin origin,
                 std::string called) {
    report_.addToTotal(size);
    rules_.add(Target{.folder = folder,
                      .name = std::move(name),
                      .size = size,
                      .git = {},
                      .origin = origin,
                      .called = std::move(called)});
}

// The folders of operands, opened once for all the names in each.
std::shared_ptr<Folder> Finder::folderAt(const std::string& path) {
    auto at = operandFolders_.find(path);
    if (at != operandFolders_.end()) return at->second;
    auto folder = std::make_shared<Folder>(folders_, path, 0);
    const HeldFolder held(*folder);
    if (held.fd() < 0) {
        report_.error(path, held.error());
        return nullptr;
    }
    operandFolders_.emplace(path, folder);
    return folder;
}

// Where a path's file is: its folder's path and its name there (empty
// where the path ends in a slash).
void splitPath(const std::string& path, std::string& parent, std::string& name) {
#ifdef _WIN32
    // Either slash; a drive's root keeps its own ("C:\\"), and "C:name" is
    // in the current folder of drive C.
    std::size_t slash = path.find_last_of("/\\");
    const bool drive = path.size() >= 2 && path[1] == ':' && (slash == std::string::npos || slash == 2);
    if (drive && slash == std::string::npos) slash = 1;
    parent = slash == std::string::npos ? "."
             : drive                    ? path.substr(0, slash + 1)
             : slash == 0               ? path.substr(0, 1)
                                        : path.substr(0, slash);
#else
    const std::size_t slash = path.find_last_of('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
#endif
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// What an operand names, a link followed where asked: false where it is
// told (a link left alone, or an error).
bool Finder::resolve(const std::string& given, std::string& path, FileStatus& st) {
    path = given;
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report_.error(given, reasonOf(errno));
        return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (!settings_.followSymlinks) {
        // Named, it is not as asked: --check fails on it.
        const std::string words =
            "a symbolic link, which converting leaves alone (--follow-symlinks converts its target)";
        if (settings_.checking()) {
            report_.wouldChange(given, words, {{1, words}});
        } else {
            report_.told(given, Outcome::symlink);
        }
        return false;
    }
    if (int err = resolvePath(given, path); err != 0) {
        report_.error(given, reasonOf(err));
        return false;
    }
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report_.error(path, reasonOf(errno));
        return false;
    }
    return true;
}

void Finder::operand(const std::string& given) {
    std::string path;
    FileStatus st{};
    if (!resolve(given, path, st)) return;
    if (S_ISDIR(st.st_mode)) {
        if (!settings_.recursive) {
            report_.refused(given, "is a folder: -r converts the files in it");
            return;
        }
        if (std::string absolute;
            excludes_.active() && resolvePath(path, absolute) == 0 && namedExcluded(given, absolute, true))
            return;
        walk(std::make_shared<Folder>(folders_, path, O_NOFOLLOW));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        report_.told(given, Outcome::notRegular);
        return;
    }
    std::string parent;
    std::string name;
    splitPath(path, parent, name);
    if (name.empty()) {
        report_.error(given, reasonOf(ENOTDIR));
        return;
    }
    // A link followed is still called by its own name.
    if (std::shared_ptr<Folder> folder = folderAt(parent)) namedFile(given, folder, std::move(name), path != given);
}

// A file named as an operand or in a list, in folder: resolved again from
// the folder, which is what is used from now on.
void Finder::namedFile(const std::string& given, const std::shared_ptr<Folder>& folder, std::string name, bool linked) {
    FileStatus st{};
    {
        const HeldFolder held(*folder);
        if (held.fd() < 0) {
            report_.error(given, held.error());
            return;
        }
        if (sys().fstatat(held.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            report_.error(given, reasonOf(errno));
            return;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        report_.told(given, S_ISLNK(st.st_mode) ? Outcome::symlink : Outcome::notRegular);
        return;
    }
    if (isTemporaryName(name.c_str())) {
        report_.told(given, Outcome::temporary);
        return;
    }
    if (excludes_.active() && namedExcluded(given, folder->absolutePathOf(name), false)) return;
    // Named before, or found in a folder walked before: reached already.
    const Identity in{folder->device, folder->inode};
    if (walked_.count(in) != 0 || namedEntries_.count({in, name}) != 0 || !named_.emplace(st.st_dev, st.st_ino).second)
        return;
    namedEntries_.emplace(in, name);
    add(folder, std::move(name), static_cast<std::uint64_t>(st.st_size), Origin::named, linked ? given : std::string());
}

// Every file below root, folder by folder, in name order; no links
// followed, and no other filesystem entered unless asked. Folders still to
// walk are held by name, not open.
void Finder::walk(const std::shared_ptr<Folder>& root) {
    {
        const HeldFolder held(*root);
        if (held.fd() < 0) {
            report_.error(root->path, held.error());
            return;
        }
    }
    const FileDevice device = root->device;
    // Each folder with what git ignores in it (nullptr: nothing).
    bool refused = false;
    IgnoredPaths::Scope rootScope = ignores_.ofRoot(*root, refused);
    if (refused) return;
    std::vector<std::pair<std::shared_ptr<Folder>, IgnoredPaths::Scope>> pending{{root, rootScope}};
    std::vector<Entry> entries;
    while (!pending.empty() && !stopped()) {
        auto [folder, ignores] = std::move(pending.back());
        pending.pop_back();
        if (folder->known && walked_.count({folder->device, folder->inode}) != 0) continue;  // reached before
        const HeldFolder held(*folder);
        if (held.fd() < 0) {
            report_.error(folder->path, held.error());
            continue;
        }
        if (!list(*folder, held.fd(), entries)) continue;
        // A working tree of its own (a submodule, a repository inside
        // another, or below a folder of none) answers for its files.
        const bool treeTop =
            std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.name == ".git"; });
        ignores = ignores_.ofFolder(*folder, treeTop, ignores);
        if (!leaveIgnored(*folder, ignores, entries)) continue;
        if (!leaveExcluded(*folder, held.fd(), entries)) return;
        std::vector<std::shared_ptr<Folder>> subfolders;
        for (Entry& entry : entries) {
            if (stopped()) return;
            take(folder, held.fd(), device, entry, subfolders);
        }
        rules_.handOnMany();
        // Subfolders in name order: the last pushed is taken first. Git
        // says nothing of what is in a version control folder.
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
            IgnoredPaths::Scope inside = isVersionControl((*sub)->name.c_str()) ? nullptr : ignores;
            pending.emplace_back(std::move(*sub), inside);
        }
    }
}

// Takes out of entries what git ignores, each counted (listed with -v):
// false where git can't say, told once for the tree.
bool Finder::leaveIgnored(const Folder& folder, IgnoredPaths::Scope ignores, std::vector<Entry>& entries) {
    if (ignores == nullptr || entries.empty()) return true;
    // Version control folders are git's own, never asked of it.
    std::vector<std::string> names;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (isVersionControl(entries[i].name.c_str())) continue;
        names.push_back(entries[i].name);
        asked.push_back(i);
    }
    std::vector<bool> answers;
    if (!ignores_.ask(folder, ignores, names, answers)) return false;
    std::vector<bool> ignored(entries.size());
    for (std::size_t k = 0; k < asked.size(); ++k) ignored[asked[k]] = answers[k];
    leaveOut(folder, entries, ignored, Outcome::ignored);
    return true;
}

// Takes the entries marked out of entries, each counted as outcome (listed
// with -v).
void Finder::leaveOut(const Folder& folder, std::vector<Entry>& entries, const std::vector<bool>& marked,
                      Outcome outcome) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (marked[i]) {
            report_.told(folder.pathOf(entries[i].name), outcome, {}, Origin::found);
        } else {
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
    }
    entries.resize(kept);
}

// Takes out of entries what --exclude matches, each counted (listed with
// -v): false where it can't be said (told), and the walk ends.
bool Finder::leaveExcluded(const Folder& folder, int fd, std::vector<Entry>& entries) {
    if (!excludes_.active() || entries.empty()) return true;
    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const Entry& entry : entries) {
        bool isFolder = entry.type == DT_DIR;
        FileStatus st{};
        if (entry.type == DT_UNKNOWN && sys().fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            isFolder = S_ISDIR(st.st_mode);
        names.push_back(entry.name);
        folders.push_back(isFolder);
    }
    std::vector<bool> excluded;
    if (!excludes_.ask(folder, names, folders, excluded)) return false;
    leaveOut(folder, entries, excluded, Outcome::excluded);
    return true;
}

bool Finder::namedExcluded(const std::string& given, const std::string& absolutePath, bool folder) {
    bool excluded = false;
    if (!excludes_.excludes(absolutePath, folder, excluded)) return true;
    if (excluded) report_.told(given, Outcome::excluded);
    return excluded;
}

// A folder's entries, in name order: false where it can't be listed (told).
bool Finder::list(const Folder& folder, int fd, std::vector<Entry>& entries) {
    entries.clear();
    bool opened = false;
    const int readError = listFolder(
        fd,
        [&entries](const char* name, unsigned char type) {
            entries.push_back(Entry{name, type});
        },
        opened);
    if (!opened) {
        report_.error(folder.path, reasonOf(readError));
        return false;
    }
    if (readError != 0) report_.error(folder.path, reasonOf(readError));
    walked_.emplace(folder.device, folder.inode);
    std::sort(entries.begin(), entries.end());
    return true;
}

// One entry of a folder open at fd, on the walk's device: a file handed on,
// a subfolder to walk, or what is left alone, told.
void Finder::take(const std::shared_ptr<Folder>& folder, int fd, FileDevice device, Entry& entry,
                  std::vector<std::shared_ptr<Folder>>& subfolders) {
    std::string& name = entry.name;
    auto shown = [&folder, &name] { return folder->pathOf(name); };  // for messages only
    unsigned char type = entry.type;
    FileStatus st{};
    // A file's size is needed for the progress line only, and its inode
    // where files were named (a listing's inode may differ from the file's
    // on overlay filesystems); a folder's device and inode tell it again
    // when it is opened.
    if (type == DT_UNKNOWN || type == DT_DIR || (type == DT_REG && (report_.showsProgress() || !named_.empty()))) {
        if (sys().fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) report_.error(shown(), reasonOf(errno));  // gone meanwhile: nothing to do
            return;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
        if (!settings_.includeVcs && isVersionControl(name.c_str())) {
            report_.note(shown(), "not entered: version control (--include-vcs enters it)");
        } else if (st.st_dev != device && !settings_.crossFilesystems) {
            report_.note(shown(), "not entered: another filesystem (--cross-filesystems enters it)");
        } else {
            auto sub = std::make_shared<Folder>(folders_, folder, name);
            sub->device = st.st_dev;
            sub->inode = st.st_ino;
            sub->known = true;
            subfolders.push_back(std::move(sub));
        }
    } else if (type == DT_REG) {
        if (isTemporaryName(name.c_str())) {
            report_.told(shown(), Outcome::temporary, {}, Origin::found);
        } else if (!settings_.includeVcs && std::strcmp(name.c_str(), ".git") == 0) {
            // A submodule's or a worktree's link to its repository: git's own.
            report_.note(shown(), "left alone: version control (--include-vcs takes it)");
        } else if (named_.empty() || (named_.count({st.st_dev, st.st_ino}) == 0 &&
                                      namedEntries_.count({{folder->device, folder->inode}, name}) == 0)) {
            add(folder, std::move(name), static_cast<std::uint64_t>(st.st_size));
        }
    } else {
        report_.told(shown(), type == DT_LNK ? Outcome::symlink : Outcome::notRegular, {}, Origin::found);
    }
}

}  // namespace

void findTargets(const Settings& settings, Report& report, OpenFolders& folders, const TakeTargets& take,
                 const std::atomic<int>* stop, GitAttributes* git) {
    Finder finder(settings, report, folders, take, stop, git);
    for (const std::string& operand : settings.operands) {
        if (finder.stopped()) break;
        finder.operand(operand);
    }
    if (!settings.files0From.empty() && !finder.stopped()) finder.namesFrom(settings.files0From);
    finder.handOn();
}

}  // namespace lnmap::files
