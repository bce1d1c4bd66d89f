/*
 * Finds a folder's working tree and tells which paths below it git ignores. GitIgnores::start
 * picks one of two ways: a list of the ignored paths, read once and then looked up in memory, or,
 * where no list is wanted or it grew too long, a running check-ignore that each ask writes to. The
 * second way matches patterns alone, so what they match is checked against the index afterwards.
 * start comes before ask, and both rely on top_ ending in "/", as workingTreeOf returns it.
 */
#include "files/git/git_ignore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "files/git/git_excludes.h"
#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

// Empty on failure; why is set where git could not be run or refused, not where the path it
// printed can't be resolved.
std::string workingTreeOf(const std::string& folder, std::string* why) {
    Ran ran;
    std::vector<std::string> args = gitCommand(folder);
    args.insert(args.end(), {"rev-parse", "--show-toplevel"});
    if (int e = runChild(args, ran); e != 0 || ran.status != 0) {
        if (why != nullptr) {
            *why = e != 0 ? "can't run git: " + reasonOf(e) : ran.err.substr(0, ran.err.find('\n'));
            if (why->rfind("fatal: ", 0) == 0) why->erase(0, 7);
        }
        return {};
    }
    std::string top = ran.out;
    while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
    std::string resolved;
    if (top.empty() || resolvePath(top, resolved) != 0) return {};
    // The root is "/" already and gets no second slash.
    if (resolved.back() != '/') resolved += '/';
    return resolved;
}

// Climbs from folder to the root by file status alone, without running git. A regular file counts
// too, as linked working trees and submodules have one; a symbolic link does not.
bool gitFolderAt(const std::string& folder) {
    std::string path = folder;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        FileStatus st{};
        const std::string git = (path == "/" ? "" : path) + "/.git";
        if (sys().fstatat(AT_FDCWD, git.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            return true;
        const std::size_t slash = path.rfind('/');
        if (path == "/" || slash == std::string::npos) return false;
        // "/a/b" becomes "/a", then "/": where the slash is the first character it is kept, so
        // that the root is looked at before the loop ends.
        path.erase(slash == 0 ? 1 : slash);
    }
}

bool GitIgnores::start(const std::string& top, std::string& error, const std::atomic<int>* stop) {
    top_ = top;
    if (mostListed_ != 0) {
        // The untracked paths git ignores, a folder it ignores whole as one.
        std::vector<std::string> args = gitCommand(top);
        args.insert(args.end(), {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
        Ran ran;
        if (int e = runChild(args, ran, mostListed_, stop); e != 0 || ran.status != 0) {
            error = "git ls-files: " + (e != 0 ? reasonOf(e) : ran.err.substr(0, ran.err.find('\n')));
            return false;
        }
        // A cut list can't show that a path is not ignored, so it is dropped whole and
        // check-ignore is started instead.
        if (!ran.cut) {
            for (std::size_t from = 0, next; (next = ran.out.find('\0', from)) != std::string::npos; from = next + 1)
                ignoredPaths_.insert(ran.out.substr(from, next - from));
            listed_ = true;
            return true;
        }
    }
    std::vector<std::string> args = gitCommand(top);
    // Every path answered (--non-matching), with the pattern that decided
    // (--verbose): a pattern of "!" says it is not ignored.
    // (--no-index: the patterns alone, without a scan of the index for each
    // path; what is tracked is asked of the few paths they ignore.)
    args.insert(args.end(), {"check-ignore", "--no-index", "--stdin", "-z", "--verbose", "--non-matching"});
    return git_.start(args, error, stop);
}

// The path must begin with top_, its slash included: below "/w/", "/w/a/b" gives "a/b".
std::string GitIgnores::relative(const std::string& absolutePath) const { return absolutePath.substr(top_.size()); }

bool GitIgnores::ask(const std::vector<std::string>& absolutePaths, std::vector<bool>& ignored, std::string& error) {
    ignored.assign(absolutePaths.size(), false);
    if (!listed_) return askGit(absolutePaths, ignored, error);
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        // The path, or a folder above it, as listed.
        const std::string path = relative(absolutePaths[i]);
        bool found = ignoredPaths_.count(path) != 0 || ignoredPaths_.count(path + "/") != 0;
        // For "a/b/c" this tries "a/", then "a/b/": a folder ignored whole is listed once, without
        // what it holds.
        for (std::size_t slash = path.find('/'); !found && slash != std::string::npos;
             slash = path.find('/', slash + 1))
            found = ignoredPaths_.count(path.substr(0, slash + 1)) != 0;
        ignored[i] = found;
    }
    return true;
}

bool GitIgnores::askGit(const std::vector<std::string>& absolutePaths, std::vector<bool>& ignored, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    std::vector<std::string> paths;
    paths.reserve(absolutePaths.size());
    std::transform(absolutePaths.begin(), absolutePaths.end(), std::back_inserter(paths),
                   [this](const std::string& path) { return relative(path); });
    std::vector<bool> byPattern;
    if (!askCheckIgnore(git_, paths, byPattern, error)) {
        failure_ = error;
        git_.finish();
        return false;
    }
    // Places in absolutePaths, so the answers go back to the right entries; paths no pattern
    // matched stay false, as ask set them.
    std::vector<std::size_t> matched;
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        if (byPattern[i]) matched.push_back(i);
    }
    // What git tracks is never ignored, nor a folder that holds some.
    constexpr std::size_t kAskedAtOnce = 1000;
    // The paths go on the command line, whose length the system limits: 2500 matched paths take
    // three runs, of 1000, 1000 and 500.
    for (std::size_t first = 0; first < matched.size(); first += kAskedAtOnce) {
        const std::size_t end = std::min(matched.size(), first + kAskedAtOnce);
        std::vector<std::string> args = gitCommand(top_);
        args.insert(args.end(), {"ls-files", "-z", "--cached", "--"});
        // With literal, a "*" or "[" in a name stands for itself and can't match other tracked
        // files.
        for (std::size_t k = first; k < end; ++k) args.push_back(":(literal)" + relative(absolutePaths[matched[k]]));
        Ran ran;
        if (int e = runChild(args, ran); e != 0 || ran.status != 0) {
            failure_ = error = "git ls-files: " + (e != 0 ? reasonOf(e) : ran.err.substr(0, ran.err.find('\n')));
            return false;
        }
        std::vector<std::string> tracked;
        for (std::size_t from = 0, next; (next = ran.out.find('\0', from)) != std::string::npos; from = next + 1)
            tracked.push_back(ran.out.substr(from, next - from));
        for (std::size_t k = first; k < end; ++k) {
            const std::string path = relative(absolutePaths[matched[k]]);
            // The path itself or something below it: "a/b" is held by "a/b" and "a/b/c", but not
            // by "a/bc", where the next character is no slash.
            const bool holds = std::any_of(tracked.begin(), tracked.end(), [&path](const std::string& t) {
                return t.compare(0, path.size(), path) == 0 && (t.size() == path.size() || t[path.size()] == '/');
            });
            ignored[matched[k]] = !holds;
        }
    }
    return true;
}

}  // namespace lnmap::files
