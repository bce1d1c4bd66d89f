// lnmap-files: converts the line ends of files in place.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "files/gitattributes.h"
#include "files/options.h"
#include "files/report.h"
#include "files/run.h"
#include "files/stream.h"

using namespace lnmap;
using namespace lnmap::files;

namespace {

std::atomic<int> stopSignal{0};

void stopSoon(int signal) { stopSignal.store(signal); }

// A caught signal stops the work after the files being written are removed;
// the process then ends by the same signal. Calls it interrupts are not
// restarted, so that a read waiting for a list of names ends too.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopSoon;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            (void)std::fprintf(stderr, "lnmap-files: can't catch signal %d: %s\n", signal, std::strerror(errno));
        }
    }
}

// Batches of more files, and more folders held open, go faster: as many
// descriptors as allowed.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Where it is refused the old limit stands: batches are sized to the
        // limit in force.
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (int status = parseCommandLine(argc, argv, settings); status != kGoOn) return status;
    catchStopSignals();
    raiseOpenFileLimit();

    // With --gitattributes, git answers for the repository of the current
    // folder: none is a usage error.
    std::optional<GitAttributes> git;
    if (settings.gitattributes) {
        std::string error;
        if (!git.emplace().start(error, &stopSignal)) {
            (void)std::fprintf(stderr, "lnmap-files: --gitattributes: %s\n", error.c_str());
            return kStatusBadParameters;
        }
    }

    const bool stream = namesStream(settings);
    const Listing listing = settings.json   ? Listing::json
                            : settings.info ? Listing::info
                            : stream        ? Listing::stream
                                            : Listing::outcomes;
    Report report(settings.verbose, settings.check, !stream && isatty(STDERR_FILENO) == 1, listing, settings.format,
                  settings.nullNames);
    if (stream) {
        convertStream(settings, report, stopSignal);
    } else {
        convertFiles(settings, report, stopSignal, git ? &*git : nullptr);
    }
    if (int signal = stopSignal.load(); signal != 0) {
        (void)std::fflush(stdout);
        (void)::signal(signal, SIG_DFL);
        (void)raise(signal);
        return 128 + signal;
    }
    if (settings.verbose) report.printSummary();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        (void)std::fprintf(stderr, "lnmap-files: standard output: write error\n");
        return kStatusFailed;
    }
    return report.exitStatus();
}
