// Runs a command as a real process with the given standard input and collects
// its standard output, standard error and status.
#pragma once

#include <string>
#include <vector>

namespace lnmap::testing {

// The line every start of the filter writes first to standard error.
inline const std::string kBanner = "End-of-line mapping filter (lnmap " LNMAP_VERSION ")\n";

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    double cpuSeconds = 0;   // the child's user and system time
    double wallSeconds = 0;  // from start to its end
};

// How the parent moves data through the pipes: by default all input at once
// and output as fast as it comes.
struct Pacing {
    std::size_t writeChunk = 0;      // bytes per write to the child's input (0: as many as fit)
    int writePauseMicros = 0;        // pause after each such write
    std::size_t readChunk = 0;       // bytes per read of the child's output (0: up to 64 KiB)
    int readPauseMicros = 0;         // pause after each such read
    std::size_t stopAfter = 0;       // once this much input is sent (0: never), stop the child
    int stoppedMillis = 0;           // with SIGSTOP for this long, then SIGCONT
    bool nonBlockingInput = false;   // the child's standard input pipe is O_NONBLOCK
    bool nonBlockingOutput = false;  // the child's standard output pipe is O_NONBLOCK
    int closeOutputAfterMillis = 0;  // read nothing of its output, and close it after this long (0: never)
    bool ignoreSigpipe = false;      // the child starts with SIGPIPE ignored
};

// Runs argv[0] with argv; stdin gets `input` through a pipe.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const Pacing& pacing = {});

// Runs a command line through bash -c with an empty standard input unless
// the command redirects it.
ProcessResult runShell(const std::string& command);

// The path of the built filter.
std::string lnmapPath();

}  // namespace lnmap::testing
