// The bytes of git's objects, as git stores them (no filters, no
// conversion): one `git cat-file --batch-command`, each blob handed on a
// piece at a time as it comes, never held whole. Objects are named as git
// names them: by object name, or ":0:PATH" for the blob staged for a path.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "files/git/git_conversation.h"

namespace lnmap::files {

class GitBlobs {
public:
    // top: the working tree git runs in; git starts at the first read.
    GitBlobs(std::string top, const std::atomic<int>* stop) : top_(std::move(top)), stop_(stop) {}

    // Starts git, where it has not been: a start-up while the caller does
    // other work (a failure is told by the first ask).
    void start();
    // Asks for the blobs named by object names, all in one request: git
    // answers them at once, without a wake-up for each.
    bool ask(const std::vector<std::string>& objects, std::string& error);
    // Hands the next blob asked for (named object) to take, a piece at a
    // time: 1, or 0 where git has no such object; -1 with error set where
    // git failed or it is no blob (and every later read fails so).
    using Take = std::function<void(const unsigned char* piece, std::size_t size)>;
    int find(const std::string& object, const Take& take, std::string& error);
    // As find, where the object must be there: missing is a failure.
    bool read(const std::string& object, const Take& take, std::string& error);
    // Tells git no more is asked (it ends while others are told so);
    // nothing more can be read.
    void hangUp() { git_.hangUp(); }
    // Whether git was started (by start or the first ask).
    bool started() const { return started_; }

private:
    bool fill(std::string& error);
    int next(std::string& error);
    int answer(const std::string& object, const Take& take, std::string& error);

    const std::string top_;
    const std::atomic<int>* stop_;
    bool started_ = false;
    GitConversation git_;
    std::string failure_;
    unsigned char buffer_[65536] = {};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

}  // namespace lnmap::files
