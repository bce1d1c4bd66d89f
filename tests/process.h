// Runs a command as a real process with the given standard input and collects
// its standard output, standard error and status.
#pragma once

#include <string>
#include <vector>

namespace lnmap::testing {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs argv[0] with argv; stdin gets `input` through a pipe.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "");

// Runs a command line through /bin/sh -c with an empty standard input unless
// the command redirects it.
ProcessResult runShell(const std::string& command);

// The path of the built filter.
std::string lnmapPath();

}  // namespace lnmap::testing
