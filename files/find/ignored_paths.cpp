#include "files/find/ignored_paths.h"

#include <algorithm>
#include <iterator>

#include "files/git/git_ignore.h"
#include "files/system/io.h"

namespace lnmap::files {

IgnoredPaths::IgnoredPaths(const Settings& settings, Report& report, const std::atomic<int>* stop)
    : settings_(settings), report_(report), stop_(stop) {}

// Defined here because the header only declares GitIgnores, and destroying the map's unique_ptrs
// needs the full type.
IgnoredPaths::~IgnoredPaths() = default;

IgnoredPaths::Scope IgnoredPaths::ofRoot(const Folder& root, bool& refused) {
    refused = false;
    if (settings_.noIgnore) return nullptr;
    std::string why;
    const std::string top = workingTreeOf(root.absolute, &why);
    if (top.empty()) {
        // A working tree git can't answer for: what it ignores is not
        // walked as if nothing were.
        refused = gitFolderAt(root.absolute);
        if (refused)
            report_.refused(root.path, "in a git working tree whose ignored files git can't tell (" + why +
                                           "); --no-ignore walks them too");
        return nullptr;
    }
    // A folder whose path can't be resolved can't be matched to the tree.
    const std::string path = root.absolutePathOf("");
    if (path.compare(0, top.size(), top) != 0) return nullptr;
    Scope tree = treeAt(top);
    if (tree == nullptr || path == top) return tree;
    std::vector<bool> ignored;
    std::string error;
    std::string self = path;
    self.pop_back();
    if (!tree->ask({self}, ignored, error)) {
        report_.error(root.path, error);
        return nullptr;
    }
    return ignored[0] ? nullptr : tree;
}

IgnoredPaths::Scope IgnoredPaths::ofFolder(const Folder& folder, bool holdsGit, Scope outer) {
    // Where outer already has its top here, as for the root of a walk, there is nothing to look
    // up.
    if (!holdsGit || settings_.noIgnore || (outer != nullptr && outer->top() == folder.absolutePathOf("")))
        return outer;
    // A .git that is no repository's leaves the folder as it was.
    const std::string top = workingTreeOf(folder.absolute);
    // The tree found may be one further up, or none; only a top at this very folder replaces
    // outer.
    return top == folder.absolutePathOf("") ? treeAt(top) : outer;
}

bool IgnoredPaths::ask(const Folder& folder, Scope scope, const std::vector<std::string>& names,
                       std::vector<bool>& ignored) {
    // Sized before any return, so the caller can index it by name even where nothing was asked.
    ignored.assign(names.size(), false);
    if (scope == nullptr || names.empty()) return true;
    std::vector<std::string> paths;
    paths.reserve(names.size());
    std::transform(names.begin(), names.end(), std::back_inserter(paths),
                   [&folder](const std::string& name) { return folder.absolutePathOf(name); });
    std::string error;
    if (scope->ask(paths, ignored, error)) return true;
    if (stopped(stop_)) return false;  // told once for the run
    // insert reports true only for a tree's first failure; its later folders are passed on without
    // repeating the message.
    if (failed_.insert(scope).second)
        report_.error(folder.path, error);
    else
        report_.failedQuietly();
    return false;
}

// A tree that can't be started is stored as nullptr too, so it is tried and told once and counts
// as ignoring nothing from then on.
IgnoredPaths::Scope IgnoredPaths::treeAt(const std::string& top) {
    auto at = trees_.find(top);
    if (at != trees_.end()) return at->second.get();
    auto tree = std::make_unique<GitIgnores>();
    std::string error;
    if (!tree->start(top, error, stop_)) {
        if (!stopped(stop_)) report_.error(top, error);  // a stop is told once for the run
        tree.reset();
    }
    return trees_.emplace(top, std::move(tree)).first->second.get();
}

}  // namespace lnmap::files
