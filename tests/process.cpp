/*
 * Starts a child with pipes on its three standard streams and pumps them all from one poll loop
 * until the parent has closed its end of each. The pacing settings slow, cut short or stop that
 * traffic. After the loop the child is reaped, and its wait status and resource use go into the
 * result. Failures of pipe, fork, poll and wait4 throw; a failed exec shows up as status 127
 * instead.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace lnmap::testing {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input, const Pacing& pacing) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    int in[2], out[2], err[2];
    check(pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0, "pipe");
    if (pacing.nonBlockingInput) fcntl(in[0], F_SETFL, O_NONBLOCK);
    if (pacing.nonBlockingOutput) fcntl(out[1], F_SETFL, O_NONBLOCK);
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMillis = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1]: while any write end is open, its own standard input would
        // never reach end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        signal(SIGPIPE, pacing.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and the buffered output that
        // fork copied from the parent.
        _exit(127);
    }
    close(in[0]);
    // As long as the parent held these write ends, its reads would never see the end of the
    // child's output.
    close(out[1]);
    close(err[1]);
    // A blocking write into a full pipe could wait on a child that itself waits for its output to
    // be read, and neither would go on.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t sent = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool stopped = false;
    int open = 2;
    while (open > 0 || inFd >= 0) {
        int timeout = -1;
        bool holdOutput = pacing.closeOutputAfterMillis > 0 && out[0] >= 0;
        if (holdOutput) {
            // The time counts from before the fork. With 200 ms set and 150 gone, poll waits at
            // most 50; at 0 or less the read end closes, and a later write by the child meets a
            // broken pipe.
            auto left = pacing.closeOutputAfterMillis - elapsedMillis();
            if (left <= 0) {
                close(out[0]);
                out[0] = -1;
                --open;
                continue;
            }
            timeout = static_cast<int>(left);
        }
        // poll skips a negative descriptor, so closed pipes and a held output keep their places in
        // the array.
        pollfd fds[3] = {{holdOutput ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, timeout) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup counts as well as data: the read then returns 0 and the pipe is closed
            // below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            std::size_t want = i == 0 && pacing.readChunk > 0 ? pacing.readChunk : sizeof buffer;
            ssize_t got = read(fds[i].fd, buffer, want);
            if (i == 0 && got > 0 && pacing.readPauseMicros > 0)
                usleep(static_cast<useconds_t>(pacing.readPauseMicros));
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            std::size_t want = input.size() - sent;
            if (pacing.writeChunk > 0) want = std::min(want, pacing.writeChunk);
            ssize_t put = write(inFd, input.data() + sent, want);
            if (put > 0) sent += static_cast<std::size_t>(put);
            if (put > 0 && pacing.writePauseMicros > 0) usleep(static_cast<useconds_t>(pacing.writePauseMicros));
            if (!stopped && pacing.stopAfter > 0 && sent >= pacing.stopAfter) {
                stopped = true;
                kill(pid, SIGSTOP);
                usleep(static_cast<useconds_t>(pacing.stoppedMillis) * 1000);
                kill(pid, SIGCONT);
            }
            if (put < 0 && errno != EAGAIN) sent = input.size();  // the reader went away
            if (sent == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would add up all children waited
    // for so far.
    check(wait4(pid, &status, 0, &usage) == pid, "wait4");
    result.wallSeconds = static_cast<double>(elapsedMillis()) / 1000;
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProcessResult runShell(const std::string& command) { return runProcess({"/bin/bash", "-c", command}); }

std::string lnmapPath() {
    const char* path = std::getenv("LNMAP_BINARY");
    return path != nullptr ? path : LNMAP_BINARY;
}

}  // namespace lnmap::testing
