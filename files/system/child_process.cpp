/*
 * Runs a program as a child and gathers what it says and how it ended. The ways to run one to its
 * end meet in runStreams, which makes the pipes, starts the child through startChild, closes the
 * child's ends here, writes the input, reads the output and then the messages, and waits. The
 * order matters: a read sees the end of the output only once no write end is left open. Failures
 * travel back as error numbers.
 */
#include "files/system/child_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// One pointer for each string and a null after the last, as argv and envp need: two strings give
// three pointers. They point into strings itself, which must outlive them unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(), [](std::string& s) { return s.data(); });
    return pointers;
}

}  // namespace

#ifdef _WIN32
// A child inherits our environment: env, where given, is set in ours first.
int startChild(const std::vector<std::string>& args, const ChildStreams& streams, pid_t& child,
               const std::vector<std::string>* env) {
    if (env != nullptr) {
        for (const std::string& setting : *env) {
            if (::_putenv(setting.c_str()) != 0) return errno;
        }
    }
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv = pointersTo(argStrings);
    const int fds[3] = {streams.in, streams.out, streams.err};
    return sys().spawn(&child, argv[0], argv.data(), fds);
}
#else
int startChild(const std::vector<std::string>& args, const ChildStreams& streams, pid_t& child,
               const std::vector<std::string>* env) {
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv = pointersTo(argStrings);
    std::vector<std::string> envStrings = env != nullptr ? *env : std::vector<std::string>{};
    std::vector<char*> envp = pointersTo(envStrings);
    posix_spawn_file_actions_t actions;
    int e = posix_spawn_file_actions_init(&actions);
    // The posix_spawn calls return their error number rather than set errno. Once init has
    // succeeded, later failures stay in e so that destroy is still reached.
    if (e != 0) return e;
    if (streams.in >= 0) {
        e = posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
    } else {
        e = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // A stream left at -1 gets no action, so the child keeps ours.
    if (e == 0 && streams.out >= 0) e = posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
    if (e == 0 && streams.err >= 0) e = posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
    if (e == 0) {
        // Without env, envp holds just its null, which would mean an empty environment: environ
        // goes instead.
        e = sys().spawn(&child, argv[0], &actions, argv.data(), env != nullptr ? envp.data() : environ);
    }
    (void)posix_spawn_file_actions_destroy(&actions);  // frees what init made: nothing to report
    return e;
}
#endif

std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
#ifdef _WIN32
    return settings;  // set in ours, which the child inherits
#else
    std::vector<std::string> env;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string_view variable(*at);
        const bool replaced = std::any_of(settings.begin(), settings.end(), [variable](const std::string& setting) {
            // Names are compared with their '=' included: a setting GIT_FLUSH=1 replaces
            // GIT_FLUSH=0 but leaves GIT_FLUSHED=0 alone.
            return variable.substr(0, variable.find('=') + 1) == setting.substr(0, setting.find('=') + 1);
        });
        if (!replaced) env.emplace_back(variable);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
#endif
}

int waitFor(pid_t child, int& status) {
    // Taken up again after any signal: a stop doesn't end this wait, so a child that may run on
    // has to be ended first.
    while (sys().waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int readAll(int fd, std::string& into, std::size_t most, bool* cut, const std::atomic<int>* stop) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = readSome(fd, buffer, sizeof buffer, stop);
        if (got < 0) return errno;
        if (got == 0) return 0;
        const auto size = static_cast<std::size_t>(got);
        // Past the limit the reading goes on, so the child isn't held up by a full pipe. With most
        // 10 and 8 bytes kept, a piece of 5 adds 2 and later ones 0; min keeps the subtraction
        // from wrapping where into came in longer than most.
        if (into.size() + size > most) {
            if (cut != nullptr) *cut = true;
            into.append(buffer, most - std::min(most, into.size()));
            continue;
        }
        into.append(buffer, size);
    }
}

std::string endOf(int status) {
    // status is the raw value from waitpid: each macro that takes a number out of it is valid only
    // after its own test.
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

namespace {

// The two ends of a child's standard input: on POSIX a socket, so that a
// write to a child that ended fails rather than raise SIGPIPE.
int inputEnds(int ends[2]) {
#ifdef _WIN32
    return sys().pipe(ends);
#else
    return sys().socketPair(ends);
#endif
}

// Writes input whole to fd, then closes it.
int writeInput(int fd, const std::string& input) {
    // fd is closed on failure too; the close is what shows the child the end of its input.
    int e = 0;
    for (std::size_t at = 0; at < input.size();) {
#ifdef _WIN32
        const ssize_t put = sys().write(fd, input.data() + at, input.size() - at);
#else
        const ssize_t put = sys().send(fd, input.data() + at, input.size() - at, MSG_NOSIGNAL);
#endif
        if (put < 0) {
            if (errno == EINTR) continue;
            e = errno;
            break;
        }
        at += static_cast<std::size_t>(put);
    }
    if (sys().close(fd) != 0 && e == 0) e = errno;
    return e;
}

int runStreams(const std::vector<std::string>& args, const std::string* input, const TakeOutput& take, Ran& ran,
               const std::atomic<int>* stop) {
    // -1 marks an end that isn't open. With input null both stay so and the child gets no input
    // stream of ours; an empty input still makes the ends.
    int in[2] = {-1, -1};
    if (input != nullptr && inputEnds(in) != 0) return errno;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const auto closeInput = [&in] {
        for (int& end : in) {
            if (end >= 0) (void)sys().close(end);  // nothing written through it yet
            end = -1;
        }
    };
    if (sys().pipe(out) != 0) {
        // Kept before the closes, which may change errno.
        const int e = errno;
        closeInput();
        return e;
    }
    if (sys().pipe(err) != 0) {
        const int e = errno;
        closeInput();
        (void)sys().close(out[0]);  // never written: nothing to lose
        (void)sys().close(out[1]);
        return e;
    }
    pid_t child = -1;
    int e = startChild(args, {in[0], out[1], err[1]}, child);
    (void)sys().close(out[1]);  // the child's ends: ours never wrote to them
    (void)sys().close(err[1]);
    // While a copy of this end stayed open here, a write to a child that has ended wouldn't fail.
    if (in[0] >= 0) (void)sys().close(in[0]);  // the child's: never read here
    in[0] = -1;
    if (e == 0 && input != nullptr) {
        e = writeInput(in[1], *input);
        // Already closed by writeInput: a second close could hit a descriptor opened since under
        // the same number.
        in[1] = -1;
    }
    closeInput();
    if (e == 0) {
        // The messages are short: the output is read to the end first.
        char buffer[65536];
        for (;;) {
            const ssize_t got = readSome(out[0], buffer, sizeof buffer, stop);
            if (got <= 0) {
                if (got < 0) e = errno;
                break;
            }
            take(buffer, static_cast<std::size_t>(got));
        }
        if (e == 0) e = readAll(err[0], ran.err, 1 << 16, nullptr, stop);
        // Stopped: the child is ended, not waited on to finish.
        if (e == EINTR) (void)sys().endChild(child);  // already gone: nothing to end
        // Waited for after a failed read too, so that no zombie is left; the earlier error is kept
        // over e3.
        if (const int e3 = waitFor(child, ran.status); e == 0) e = e3;
    }
    (void)sys().close(out[0]);  // read only
    (void)sys().close(err[0]);
    return e;
}

}  // namespace

int streamChild(const std::vector<std::string>& args, const TakeOutput& take, Ran& ran, const std::atomic<int>* stop) {
    return runStreams(args, nullptr, take, ran, stop);
}

int runChildWith(const std::vector<std::string>& args, const std::string& input, Ran& ran,
                 const std::atomic<int>* stop) {
    return runStreams(
        args, &input, [&ran](const char* piece, std::size_t size) { ran.out.append(piece, size); }, ran, stop);
}

int runChild(const std::vector<std::string>& args, Ran& ran, std::size_t most, const std::atomic<int>* stop) {
    return streamChild(
        args,
        [&ran, most](const char* piece, std::size_t size) {
            // Cut here rather than by ending the read, so the child still runs to its own end.
            // With most 100 and 90 bytes kept, a piece of 64 adds 10 and sets cut; exactly 100
            // bytes aren't cut.
            if (ran.out.size() + size > most) {
                ran.cut = true;
                size = most - std::min(most, ran.out.size());
            }
            ran.out.append(piece, size);
        },
        ran, stop);
}

}  // namespace lnmap::files
