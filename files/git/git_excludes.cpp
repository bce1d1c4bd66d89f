#include "files/git/git_excludes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "files/system/child_process.h"
#include "files/system/descriptor.h"
#include "files/system/io.h"
#include "files/system/system.h"
#include "files/text/stream_conversion.h"

namespace lnmap::files {

namespace {

// Removes what git init made below folder (a few levels of folders and
// small files), then the folder: ours alone.
void removeTree(const std::string& folder) {
    const int fd = sys().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
        if (FolderListing* dir = sys().fdopendir(fd)) {
            std::vector<std::pair<std::string, bool>> entries;
            while (const FolderEntry* entry = sys().readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") entries.emplace_back(name, entry->d_type == DT_DIR);
            }
            (void)sys().closedir(dir);  // read only
            for (const auto& [name, isFolder] : entries) {
                std::string path = folder;
                path += '/';
                path += name;
                FileStatus st{};
                if (isFolder ||
                    (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))) {
                    removeTree(path);
                } else {
                    (void)sys().unlinkat(AT_FDCWD, path.c_str(), 0);  // ours; what stays is told by nothing else
                }
            }
        } else {
            (void)sys().close(fd);  // never read
        }
    }
    (void)sys().unlinkat(AT_FDCWD, folder.c_str(), AT_REMOVEDIR);
}

}  // namespace

GitExcludes::~GitExcludes() {
    git_.finish();
    if (!place_.empty()) removeTree(place_);
}

bool GitExcludes::start(const std::vector<std::string>& patterns, std::string& error, const std::atomic<int>* stop) {
    // A folder of a new name of ours (made, never one that was there).
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lnmap-files-exclude-";
    std::random_device random;
    for (int tries = 0; place_.empty(); ++tries) {
        const std::string place = base + std::to_string(random()) + std::to_string(random());
        if (sys().mkdirat(AT_FDCWD, place.c_str(), 0700) == 0) {
            place_ = place;
        } else if (errno != EEXIST || tries == 16) {
            error = place + ": " + reasonOf(errno);
            return false;
        }
    }
    const std::string list = place_ + "/patterns";
    std::string text;
    for (const std::string& pattern : patterns) text += pattern + "\n";
    Descriptor out(sys().openat(AT_FDCWD, list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    int err =
        out.open() ? writeAllTo(out.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) : errno;
    if (err == 0) err = out.close();
    if (err == 0 && sys().mkdirat(AT_FDCWD, (place_ + "/tree").c_str(), 0700) != 0) err = errno;
    if (err == 0 && sys().mkdirat(AT_FDCWD, (place_ + "/template").c_str(), 0700) != 0) err = errno;
    if (err != 0) {
        error = place_ + ": " + reasonOf(err);
        return false;
    }
    // A repository of our own, nothing in it from a template.
    Ran ran;
    if (int e = runChild({"git", "init", "-q", "--bare", "--template=" + place_ + "/template", place_ + "/git"}, ran);
        e != 0 || ran.status != 0) {
        error = "git init: " + (e != 0 ? reasonOf(e) : ran.err.substr(0, ran.err.find('\n')));
        return false;
    }
    // Its patterns alone: no ignore file of the user's (an empty working
    // tree, from which git runs) but the global one, which this run does
    // not want either.
    return git_.start(
        {"git", "-c", "core.excludesFile=" + list, "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
         "--no-pager", "-C", place_ + "/tree", "--git-dir=" + place_ + "/git", "--work-tree=" + place_ + "/tree",
         "check-ignore", "--no-index", "--stdin", "-z", "--verbose", "--non-matching"},
        error, stop);
}

bool GitExcludes::ask(const std::vector<std::string>& paths, std::vector<bool>& excluded, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (!askCheckIgnore(git_, paths, excluded, error)) {
        failure_ = error;
        git_.finish();
        return false;
    }
    return true;
}

bool askCheckIgnore(GitConversation& git, const std::vector<std::string>& paths, std::vector<bool>& matched,
                    std::string& error) {
    matched.assign(paths.size(), false);
    if (paths.empty()) return true;
    std::string request;
    for (const std::string& path : paths) {
        // From the top ("./": a name that begins with ":" is no pathspec magic).
        request += "./" + path;
        request += '\0';
    }
    // Four fields for each path: the file of the pattern, its line, the
    // pattern, the path; the first three empty where none matched.
    std::string reply;
    // Each answer holds at least its path as asked and four NULs.
    const std::size_t least = request.size() + 3 * paths.size();
    if (!git.exchange(request, paths.size() * 4, reply, error, least)) {
        error = "git check-ignore: " + error;
        return false;
    }
    NulFields fields(reply);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string source = fields.next();
        (void)fields.next();  // its line
        const std::string pattern = fields.next();
        (void)fields.next();  // the path, as asked
        matched[i] = !source.empty() && !pattern.empty() && pattern[0] != '!';
    }
    return true;
}

}  // namespace lnmap::files
