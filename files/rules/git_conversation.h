// One long-running git command of the run, asked over its standard input
// and answering on its standard output, NUL after each field: requests of
// many paths written while the answers are read, so that neither side
// waits on a full pipe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lnmap::files {

// The options every git command of ours starts with: nothing a repository
// configures runs (no fsmonitor hook, no pager).
std::vector<std::string> gitCommand(const std::string& top);

// The fields of an answer, NUL after each, taken in turn.
class NulFields {
public:
    explicit NulFields(const std::string& reply) : reply_(reply) {}
    std::string next() {
        const std::size_t end = reply_.find('\0', at_);
        std::string value = reply_.substr(at_, end - at_);
        at_ = end + 1;
        return value;
    }

private:
    const std::string& reply_;
    std::size_t at_ = 0;
};

class GitConversation {
public:
    GitConversation() = default;
    ~GitConversation();
    GitConversation(const GitConversation&) = delete;
    GitConversation& operator=(const GitConversation&) = delete;

    // Starts args (git and its arguments), each answer flushed as soon as
    // it is made, with the environment's settings ("NAME=value") replaced
    // or added; false with error set where it can't be run. stop, once
    // nonzero, ends a wait for its answers.
    bool start(const std::vector<std::string>& args, std::string& error, const std::atomic<int>* stop,
               const std::vector<std::string>& settings = {});
    // Writes request and reads until the reply holds fields NULs; least:
    // the bytes it surely holds, waited for at once once all is written.
    bool exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error,
                  std::size_t least = 0);
    // The same, until complete says the reply (all of it so far) is whole.
    using Complete = std::function<bool(const std::string& reply)>;
    bool exchangeUntil(const std::string& request, const Complete& complete, std::string& reply, std::string& error,
                       std::size_t least = 0);
    // One request written whole, and what git answers read as it comes
    // (at most size bytes; 0 where git ended): for answers read a piece at
    // a time. false, or -1, with error set where it failed.
    bool send(const std::string& request, std::string& error);
    long receive(char* into, std::size_t size, std::string& error);
    // Ends the conversation: git sees its input end (and a stopped run
    // ends it first rather than wait for it).
    void finish();
    // As finish, but not waiting for git to end: several git ended at
    // once, then each waited for by finish.
    void hangUp();

private:
    const std::atomic<int>* stop_ = nullptr;
    pid_t child_ = -1;
    int socket_ = -1;   // git's input, and on POSIX systems its output too
    int replies_ = -1;  // on Windows, git's output
};

}  // namespace lnmap::files
