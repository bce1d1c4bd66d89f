// Paths left out by --exclude and --exclude-from, matched as git matches
// its ignore patterns (`**`, a leading `/`, a trailing `/` for folders, `!`
// to take a path back), by git itself: git check-ignore of a repository of
// this run's own, with no files and no patterns but these.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "files/git/git_conversation.h"

namespace lnmap::files {

class GitExcludes {
public:
    GitExcludes() = default;
    ~GitExcludes();
    GitExcludes(const GitExcludes&) = delete;
    GitExcludes& operator=(const GitExcludes&) = delete;

    // Starts git with these patterns (a line each, as .gitignore holds
    // them); false with error set where it can't.
    bool start(const std::vector<std::string>& patterns, std::string& error, const std::atomic<int>* stop);
    // Whether each path (relative to the folder the patterns are of; a
    // folder's ends in "/") is excluded, in excluded; false with error set
    // where git failed (and every later ask fails so).
    bool ask(const std::vector<std::string>& paths, std::vector<bool>& excluded, std::string& error);

private:
    std::string place_;  // our folder: the patterns, the repository, an empty working tree
    GitConversation git_;
    std::string failure_;
};

// Whether git check-ignore, started on the conversation with --stdin -z
// --verbose --non-matching, takes each path (relative to its working tree)
// as matched by a pattern that is no "!": false with error set where it failed.
bool askCheckIgnore(GitConversation& git, const std::vector<std::string>& paths, std::vector<bool>& matched,
                    std::string& error);

}  // namespace lnmap::files
