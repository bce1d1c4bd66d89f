// What --exclude and --exclude-from leave out, behind a narrow face: the
// walk asks of a folder's entries (and of the files and folders named)
// whether their paths, from the folder the run started in, match the
// patterns, which git itself matches.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "files/find/folders.h"
#include "files/git/git_excludes.h"
#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

class ExcludedPaths {
public:
    ExcludedPaths(const Settings& settings, Report& report, const std::atomic<int>* stop);
    // Whether patterns were given.
    bool active() const { return active_; }
    // Which of a folder's entries (names, and whether each is a folder)
    // are excluded; false where it can't be said (told once for the run).
    bool ask(const Folder& folder, const std::vector<std::string>& names, const std::vector<bool>& folders,
             std::vector<bool>& excluded);
    // Whether the file or folder at an absolute path (links resolved) is.
    bool excludes(const std::string& absolutePath, bool folder, bool& excluded);

private:
    bool started();
    bool askPaths(const std::vector<std::string>& absolutePaths, const std::vector<bool>& folders,
                  std::vector<bool>& excluded);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>* stop_;
    const bool active_;
    bool tried_ = false;
    bool ready_ = false;
    bool told_ = false;
    std::string start_;  // the folder the run started in, links resolved, ending in "/"
    GitExcludes git_;
};

}  // namespace lnmap::files
