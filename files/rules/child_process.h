// Running another program (git) as a child: started by name on PATH with its
// standard streams on our descriptors, read to its end, waited for. Every
// function answers 0 or the error number of what failed.
#pragma once

#include <sys/types.h>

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
// Waits for a child to end; status as waitpid gives it.
int waitFor(pid_t child, int& status);
// Reads a descriptor to its end.
int readAll(int fd, std::string& into);
// How a child ended, for a message: "exit status 128", "killed by signal 9".
std::string endOf(int status);

// What a child said and how it ended.
struct Ran {
    int status = 0;
    std::string out;
    std::string err;
};
// Runs args to its end, its standard input empty, its output and error
// kept in ran.
int runChild(const std::vector<std::string>& args, Ran& ran);

}  // namespace lnmap::files
