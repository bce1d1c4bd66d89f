// Which files of a git working tree git ignores (.gitignore, the
// repository's info/exclude, core.excludesFile), answered by one `git
// check-ignore` for the tree (never a matcher of ours). Files git tracks are
// never ignored, as git status lists them.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "files/rules/git_conversation.h"

namespace lnmap::files {

// The top of the git working tree that holds the folder at an absolute
// path, links resolved and ending in "/"; empty where there is none, or
// git can't be run to say.
std::string workingTreeOf(const std::string& folder);

class GitIgnores {
public:
    // Starts git check-ignore for the working tree whose top is top (as
    // workingTreeOf gives it); false with error set where it can't.
    bool start(const std::string& top, std::string& error, const std::atomic<int>* stop);
    const std::string& top() const { return top_; }
    // Whether git ignores each of the paths (absolute, below the top), in
    // ignored; false with error set where git failed (and every later ask
    // fails so).
    bool ask(const std::vector<std::string>& absolutePaths, std::vector<bool>& ignored, std::string& error);

private:
    std::string relative(const std::string& absolutePath) const;

    std::string top_;
    GitConversation git_;
    std::string failure_;
};

}  // namespace lnmap::files
