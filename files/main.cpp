// lnmap-files: converts the line ends of files in place.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "files/git/gitattributes.h"
#include "files/index.h"
#include "files/options.h"
#include "files/report/report.h"
#include "files/run.h"
#include "files/stream.h"
#include "files/system/io.h"
#ifdef _WIN32
#include "files/windows/console_windows.h"
#include "files/windows/wide_names.h"
#endif

using namespace lnmap;
using namespace lnmap::files;

namespace {

std::atomic<int> stopSignal{0};

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

#ifdef _WIN32
// Ctrl-C and Ctrl-Break stop the work as SIGINT does on POSIX systems.
BOOL WINAPI stopOnConsole(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopSignal.store(event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
    return TRUE;
}

void catchStopSignals() {
    if (!SetConsoleCtrlHandler(stopOnConsole, TRUE)) {
        (void)std::fprintf(stderr, "lnmap-files: can't catch Ctrl-C: error %lu\n", GetLastError());
    }
}

// Standard output and error on a console, written as UTF-16 there.
std::optional<ConsoleStream> consoleOutput, consoleErrors;
bool toTerminal(int stream) {
    const std::optional<ConsoleStream>& console = stream == kStandardOutput ? consoleOutput : consoleErrors;
    return console && console->onConsole();
}
// Writes what waits for the consoles: false where one refused some.
bool finishConsoles() {
    const bool output = !consoleOutput || consoleOutput->finish();
    const bool errors = !consoleErrors || consoleErrors->finish();
    return output && errors;
}
#else
void stopSoon(int signal) { stopSignal.store(signal); }

// A caught signal stops the work after the files being written are removed;
// the process then ends by the same signal. Calls it interrupts are not
// restarted, so that a read waiting for a list of names ends too. A file
// past the size limit fails alone (EFBIG), rather than end the run.
void catchStopSignals() {
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
        (void)std::fprintf(stderr, "lnmap-files: can't ignore SIGXFSZ: %s\n", std::strerror(errno));
    }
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

bool toTerminal(int fd) { return isatty(fd) == 1; }
#endif

}  // namespace

// Git for the repository of the current folder, where there is one: with
// --gitattributes (and --whitespace) none is a usage error, said; false then.
static bool startGit(const Settings& settings, std::optional<GitAttributes>& git) {
    // With --gitattributes, git answers for the repository of the current
    // folder: none is a usage error.
    if (settings.gitattributes) {
        std::string error;
        // --index judges by the staged .gitattributes; --info tells the
        // working files by their own, beside what is staged.
        if (!git.emplace().start(error, &stopSignal, settings.index && !settings.telling())) {
            (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", settings.index ? "--index" : "--gitattributes",
                               error.c_str());
            return false;
        }
    } else if (!namesStream(settings)) {
        // Inside a repository, every mode leaves alone what it exempts
        // (binary files, whitespace git's classes leave out); outside one
        // nothing changes. --whitespace needs one.
        std::string error;
        if (git.emplace().start(error, &stopSignal)) {
            git->leaveIndexUnasked();
        } else {
            git.reset();
            if (settings.whitespace) {
                (void)std::fprintf(stderr, "lnmap-files: --whitespace: %s\n", error.c_str());
                return false;
            }
        }
    }
    // Git's whitespace classes, where a rule may need them: to check them,
    // or to keep what they leave out where blanks or final line ends go.
    if (git && (settings.whitespace || settings.editorconfig || settings.namesAnotherProperty()))
        git->askWhitespaceClasses();
    return true;
}

static int runProgram(int argc, char** argv) {
    if (!openClosedStandardStreams()) return kStatusFailed;  // nowhere to say it
    Settings settings;
    if (int status = parseCommandLine(argc, argv, settings); status != kGoOn) return status;
    catchStopSignals();
    raiseOpenFileLimit();

    std::optional<GitAttributes> git;
    if (!startGit(settings, git)) return kStatusBadParameters;

    const bool stream = namesStream(settings);
#ifdef _WIN32
    if (!stream) consoleOutput.emplace(1);  // a stream's data goes out as it is
#endif
    const Listing listing = settings.mode == Mode::json ? Listing::json
                            : settings.telling()        ? Listing::info
                            : stream                    ? Listing::stream
                                                        : Listing::outcomes;
    Report report({.verbose = settings.verbose,
                   .check = settings.checking(),
                   .progress = !stream && toTerminal(kStandardError),
                   .listing = listing,
                   .format = settings.format,
                   .nullNames = settings.nullNames,
                   .exitChanged = settings.exitChanged,
                   .outTerminal = toTerminal(kStandardOutput),
                   .errTerminal = toTerminal(kStandardError),
                   .stop = &stopSignal});
    if (stream) {
        convertStream(settings, report, stopSignal);
    } else if (settings.index && !settings.telling()) {
        checkIndex(settings, report, stopSignal, *git);
    } else {
        convertFiles(settings, report, stopSignal, git ? &*git : nullptr);
    }
    if (int signal = stopSignal.load(); signal != 0) {
        report.tellStopped();
        (void)std::fflush(stdout);
#ifdef _WIN32
        // As a program Ctrl-C ends.
        (void)finishConsoles();
        ExitProcess(STATUS_CONTROL_C_EXIT);
#else
        (void)::signal(signal, SIG_DFL);
        (void)raise(signal);
        return 128 + signal;
#endif
    }
    if (settings.verbose) report.printSummary();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        (void)std::fprintf(stderr, "lnmap-files: standard output: write error\n");
        return kStatusFailed;
    }
    return report.exitStatus();
}

#ifdef _WIN32
// The command line as Windows keeps it, in UTF-16, taken as UTF-8.
int wmain(int argc, wchar_t** wargv) {
    const auto count = static_cast<std::size_t>(argc);
    std::vector<std::string> args(count);
    std::vector<char*> argv(count + 1, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        args[i] = narrowName(std::wstring_view(wargv[i]));
        argv[i] = args[i].data();
    }
    consoleErrors.emplace(2);
    const int status = runProgram(argc, argv.data());
    return finishConsoles() || status != 0 ? status : kStatusFailed;
}
#else
int main(int argc, char** argv) { return runProgram(argc, argv); }
#endif
