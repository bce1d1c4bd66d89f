// A long-running child spoken with over its standard input and output:
// requests written while the answers are read, so that neither side waits
// on a full pipe. On POSIX systems one socket carries both ways (a write to
// a child that ended fails rather than raise SIGPIPE); on Windows, two pipes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lnmap::files {

class ChildChannel {
public:
    ChildChannel() = default;
    ~ChildChannel();
    ChildChannel(const ChildChannel&) = delete;
    ChildChannel& operator=(const ChildChannel&) = delete;

    // Starts args (a program on PATH and its arguments), each answer
    // flushed as soon as it is made (GIT_FLUSH=1), with the environment's
    // settings ("NAME=value") replaced or added; false with error set where
    // it can't be run. stop, once nonzero, ends a wait for its answers.
    bool start(const std::vector<std::string>& args, std::string& error, const std::atomic<int>* stop,
               const std::vector<std::string>& settings = {});
    // Writes request and reads until complete says the reply (all of it so
    // far) is whole; least: the bytes it surely holds, waited for at once
    // once all is written.
    using Complete = std::function<bool(const std::string& reply)>;
    bool exchangeUntil(const std::string& request, const Complete& complete, std::string& reply, std::string& error,
                       std::size_t least = 0);
    // One request written whole, and what the child answers read as it
    // comes (at most size bytes; 0 where it ended): for answers read a
    // piece at a time. false, or -1, with error set where it failed.
    bool send(const std::string& request, std::string& error);
    long receive(char* into, std::size_t size, std::string& error);
    // Ends the conversation: the child sees its input end (and a stopped
    // run ends it first rather than wait for it).
    void finish();
    // As finish, but not waiting for the child to end: several ended at
    // once, then each waited for by finish.
    void hangUp();

private:
    const std::atomic<int>* stop_ = nullptr;
    pid_t child_ = -1;
    int socket_ = -1;   // the child's input, and on POSIX systems its output too
    int replies_ = -1;  // on Windows, the child's output
};

}  // namespace lnmap::files
