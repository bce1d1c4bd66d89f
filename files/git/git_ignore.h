// Which files of a git working tree git ignores (.gitignore, the
// repository's info/exclude, core.excludesFile), as git itself lists them
// (never a matcher of ours). Files git tracks are never ignored, as git
// status lists them. One `git ls-files --others --ignored` lists them for
// the tree where the list is short (an ignored folder is one entry); where
// it is long, one `git check-ignore` is asked a folder at a time, so that
// what is held never grows with the tree.
#pragma once

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/git/git_conversation.h"

namespace lnmap::files {

// The top of the git working tree that holds the folder at an absolute
// path, links resolved and ending in "/"; empty where there is none, or
// git can't be run to say (why: what git, or running it, said).
std::string workingTreeOf(const std::string& folder, std::string* why = nullptr);
// Whether the folder at an absolute path, or one above it, holds a .git:
// where git can't say, the folder is in a working tree all the same.
bool gitFolderAt(const std::string& folder);

class GitIgnores {
public:
    // The most bytes of git's list of what it ignores held for a tree.
    static constexpr std::size_t kMostListed = 1 << 20;
    // mostListed: 0 asks git check-ignore at once.
    explicit GitIgnores(std::size_t mostListed = kMostListed) : mostListed_(mostListed) {}

    // Lists what git ignores in the working tree whose top is top (as
    // workingTreeOf gives it), or starts git check-ignore where the list is
    // long; false with error set where it can't.
    bool start(const std::string& top, std::string& error, const std::atomic<int>* stop);
    const std::string& top() const { return top_; }
    // Whether git ignores each of the paths (absolute, below the top), in
    // ignored; false with error set where git failed (and every later ask
    // fails so).
    bool ask(const std::vector<std::string>& absolutePaths, std::vector<bool>& ignored, std::string& error);

    // Whether git's list answers (not git check-ignore).
    bool listed() const { return listed_; }

private:
    std::string relative(const std::string& absolutePath) const;
    bool askGit(const std::vector<std::string>& absolutePaths, std::vector<bool>& ignored, std::string& error);

    const std::size_t mostListed_;
    std::string top_;
    bool listed_ = false;
    std::unordered_set<std::string> ignoredPaths_;  // from the top; a folder's ends in "/"
    GitConversation git_;
    std::string failure_;
};

}  // namespace lnmap::files
