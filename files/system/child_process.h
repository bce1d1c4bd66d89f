// Running another program (git) as a child: started by name on PATH with its
// standard streams on our descriptors, read to its end, waited for. Every
// function answers 0 or the error number of what failed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lnmap::files {

// Where a child's standard streams go: a descriptor of ours, or -1 for
// /dev/null (input) or ours (output, error).
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts args[0], looked up on PATH, with args; env replaces our
// environment where given.
int startChild(const std::vector<std::string>& args, const ChildStreams& streams, pid_t& child,
               const std::vector<std::string>* env = nullptr);
// The env for startChild that gives a child our environment with these
// settings ("NAME=value") replaced or added.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings);
// Waits for a child to end; status as waitpid gives it.
int waitFor(pid_t child, int& status);
// Reads a descriptor to its end, keeping at most `most` bytes in into (cut
// set where there were more; the rest is read and dropped). A caught signal
// (stop set) ends the read: EINTR.
int readAll(int fd, std::string& into, std::size_t most = SIZE_MAX, bool* cut = nullptr,
            const std::atomic<int>* stop = nullptr);
// How a child ended, for a message: "exit status 128", "killed by signal 9".
std::string endOf(int status);
// Whether a child so ended exited with this status.
bool exitedWith(int status, int code);

// What a child said and how it ended.
struct Ran {
    int status = 0;
    std::string out;
    std::string err;
    bool cut = false;  // out held more than the most asked for: what is kept is its start
};
// Runs args to its end, its standard input empty, its output (at most
// `most` bytes of it) and error kept in ran. Where stop is set by a caught
// signal, the child is ended and waited for: EINTR.
int runChild(const std::vector<std::string>& args, Ran& ran, std::size_t most = SIZE_MAX,
             const std::atomic<int>* stop = nullptr);
// As runChild, its output handed to take a piece at a time as it comes
// (never held whole); ran.out stays empty.
using TakeOutput = std::function<void(const char* piece, std::size_t size)>;
int streamChild(const std::vector<std::string>& args, const TakeOutput& take, Ran& ran,
                const std::atomic<int>* stop = nullptr);
// As runChild, input given on its standard input (written whole before its
// output is read: a few kilobytes at most, which a pipe holds).
int runChildWith(const std::vector<std::string>& args, const std::string& input, Ran& ran,
                 const std::atomic<int>* stop = nullptr);

}  // namespace lnmap::files
