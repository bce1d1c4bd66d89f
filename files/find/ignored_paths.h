// What the walk leaves out as git ignores it, behind a narrow face: the walk
// holds a scope for each folder it lists (the working tree whose rules reach
// it, or none) and asks whether each of a folder's entries is ignored,
// knowing nothing of git. One git for each working tree met.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/find/folders.h"
#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

class GitIgnores;

class IgnoredPaths {
public:
    // nullptr: nothing ignored (outside a working tree, --no-ignore, or below
    // a folder itself ignored).
    using Scope = GitIgnores*;

    IgnoredPaths(const Settings& settings, Report& report, const std::atomic<int>* stop);
    ~IgnoredPaths();
    IgnoredPaths(const IgnoredPaths&) = delete;
    IgnoredPaths& operator=(const IgnoredPaths&) = delete;

    // The scope below a folder named to walk: none where the folder is
    // itself ignored (named, it is walked whole, as git add -f takes it).
    // refused: it is in a working tree git can't answer for (told): it is
    // not to be walked.
    Scope ofRoot(const Folder& root, bool& refused);
    // The scope of a folder listed inside outer's: a working tree of its own
    // (holdsGit: a .git in it) answers for its files.
    Scope ofFolder(const Folder& folder, bool holdsGit, Scope outer);
    // Whether git ignores each of folder's entries named (in ignored); false
    // where git can't say, told once for its tree.
    bool ask(const Folder& folder, Scope scope, const std::vector<std::string>& names, std::vector<bool>& ignored);

private:
    Scope treeAt(const std::string& top);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>* stop_;
    std::map<std::string, std::unique_ptr<GitIgnores>> trees_;  // by top; nullptr where git can't be asked
    std::set<const GitIgnores*> failed_;                        // told once
};

}  // namespace lnmap::files
