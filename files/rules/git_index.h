// What git has staged for a file, as text=auto's rule needs it: whether the
// staged blob holds a CR (git then keeps the file's line ends, as its own
// add and checkout do). Read by one `git cat-file --batch` of the run, for
// the few files whose line ends would change (never a reader of the index
// of ours); the blob is scanned as it comes, never held.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "files/rules/git_conversation.h"

namespace lnmap::files {

class GitIndex {
public:
    // top: the working tree's top, links resolved and ending in "/"; git
    // is started at the first ask. stop, once nonzero, ends a wait for it.
    GitIndex(std::string top, const std::atomic<int>* stop) : top_(std::move(top)), stop_(stop) {}

    // Whether the blob staged for the file at an absolute path (below the
    // top) holds a CR: 1, or 0 (none, or nothing staged at stage 0); -1
    // with error set where git failed (and every later ask fails so). Safe
    // to call from several threads at once.
    int holdsCr(const std::string& absolutePath, std::string& error);

private:
    bool start(std::string& error);
    int answer(const std::string& request, std::string& error);
    // More of git's answer in the buffer where it is used up: false at its
    // end or a failure. next: its next byte, -1 so.
    bool fill(std::string& error);
    int next(std::string& error);

    const std::string top_;
    const std::atomic<int>* stop_;
    std::mutex mutex_;
    bool started_ = false;
    GitConversation git_;
    std::string failure_;
    char buffer_[65536] = {};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

}  // namespace lnmap::files
