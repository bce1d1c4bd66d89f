#include "files/system/child_channel.h"

#ifndef _WIN32
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#ifdef _WIN32
#include <thread>
#endif

#include "files/system/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

// The tries an exchange takes answers without sleeping, before it waits.
constexpr int kSpins = 20000;

ChildChannel::~ChildChannel() { finish(); }

void ChildChannel::hangUp() {
    // Stopped, the child is ended before its socket closes: it would say so.
    if (child_ > 0 && socket_ >= 0 && stopped(stop_)) (void)sys().endChild(child_);  // waited for by finish
    if (socket_ >= 0) {
        (void)sys().close(socket_);  // the child sees its input end and stops; nothing of ours is lost
        socket_ = -1;
    }
    if (replies_ >= 0) {
        (void)sys().close(replies_);  // read only
        replies_ = -1;
    }
}

void ChildChannel::finish() {
    // A stopped run doesn't wait for the child, which may wait for ever (a rules
    // file that is a FIFO): it is ended first, before it finds its socket
    // closed and says so, or where it can't be, left rather than waited for.
    if (child_ > 0 && stopped(stop_) && sys().endChild(child_) != 0 && errno != ESRCH) {
        hangUp();
        child_ = -1;
        return;
    }
    hangUp();
    if (child_ > 0) {
        int status = 0;
        // Every answer was read before: how it ends changes none of them.
        (void)waitFor(child_, status);
        child_ = -1;
    }
}

#ifdef _WIN32
bool ChildChannel::start(const std::vector<std::string>& args, std::string& error, const std::atomic<int>* stop,
                         const std::vector<std::string>& settings) {
    stop_ = stop;
    // Over two pipes: ours to its input, its output to ours.
    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (sys().pipe(requests) != 0 || sys().pipe(replies) != 0) {
        const int err = errno;
        for (int fd : {requests[0], requests[1]}) {
            if (fd >= 0) (void)sys().close(fd);  // never used
        }
        error = "can't talk to " + args[0] + ": " + reasonOf(err);
        return false;
    }
    std::vector<std::string> env = settings;
    env.emplace_back("GIT_FLUSH=1");  // each answer as soon as it is made
    const int e = startChild(args, {requests[0], replies[1], -1}, child_, &env);
    (void)sys().close(requests[0]);  // the child's ends: ours never wrote to them
    (void)sys().close(replies[1]);
    if (e != 0) {
        (void)sys().close(requests[1]);  // never used
        (void)sys().close(replies[0]);
        child_ = -1;
        error = "can't run " + args[0] + ": " + reasonOf(e);
        return false;
    }
    socket_ = requests[1];
    replies_ = replies[0];
    return true;
}
#else
bool ChildChannel::start(const std::vector<std::string>& args, std::string& error, const std::atomic<int>* stop,
                         const std::vector<std::string>& settings) {
    stop_ = stop;
    // Over a socket (a write to a child that ended fails rather than raise
    // SIGPIPE).
    int ends[2] = {-1, -1};
    if (sys().socketPair(ends) != 0) {
        error = "can't talk to " + args[0] + ": " + reasonOf(errno);
        return false;
    }
    std::vector<std::string> set = settings;
    set.emplace_back("GIT_FLUSH=1");  // each answer as soon as it is made
    const std::vector<std::string> env = environmentWith(set);
    const int e = startChild(args, {ends[1], ends[1], -1}, child_, &env);
    (void)sys().close(ends[1]);  // the child's end: ours never wrote to it
    if (e != 0) {
        (void)sys().close(ends[0]);  // never used
        child_ = -1;
        error = "can't run " + args[0] + ": " + reasonOf(e);
        return false;
    }
    socket_ = ends[0];
    return true;
}
#endif

#ifdef _WIN32
bool ChildChannel::exchangeUntil(const std::string& request, const Complete& complete, std::string& reply,
                                 std::string& error, std::size_t /*least*/) {
    // Written by a thread of its own while the answers are read: the child answers
    // before it has read all of a long request, and a pipe holds little. A
    // child that ends makes the write fail, so the thread always ends.
    int writeError = 0;
    std::thread writer([to = socket_, &request, &writeError] {
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t put = sys().write(to, request.data() + sent, request.size() - sent);
            if (put < 0) {
                writeError = errno;
                return;
            }
            sent += static_cast<std::size_t>(put);
        }
    });
    char buffer[65536];
    while (!complete(reply) && error.empty()) {
        const ssize_t got = sys().read(replies_, buffer, sizeof buffer);
        if (got < 0) {
            error = "reading from it: " + reasonOf(errno);
        } else if (got == 0) {
            error = "it ended before it answered";
        } else {
            reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (!error.empty()) finish();  // a writer still waiting sees the pipe's end
    writer.join();
    if (error.empty() && writeError != 0) error = "writing to it: " + reasonOf(writeError);
    return error.empty();
}
#else
bool ChildChannel::exchangeUntil(const std::string& request, const Complete& complete, std::string& reply,
                                 std::string& error, std::size_t least) {
    // Written and read at once: the child answers before it has read all of a
    // long request.
    std::size_t sent = 0;
    char buffer[65536];
    int spins = 0;
    while (!complete(reply)) {
        // All of it sent: git writes each path's answer by itself, and a
        // reader asleep is woken for each (costly in a virtual machine). So
        // for a while the answers are taken as they come without sleeping,
        // yielding the processor between tries.
        if (sent == request.size() && spins < kSpins) {
            const ssize_t got = sys().recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                reply.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !stopped(stop_)) {
                ++spins;
                sched_yield();
                continue;
            }
            spins = kSpins;  // the end, or a failure: told by the waiting read
        }
        // Then the bytes the answer surely holds are waited for at once.
        if (sent == request.size() && reply.size() < least) {
            const ssize_t got = sys().recv(socket_, buffer, std::min(sizeof buffer, least - reply.size()), MSG_WAITALL);
            if (got < 0 && errno == EINTR && !stopped(stop_)) continue;
            if (got < 0) {
                error = errno == EINTR ? "interrupted" : "reading from it: " + reasonOf(errno);
                return false;
            }
            if (got == 0) {
                error = "it ended before it answered";
                return false;
            }
            reply.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        pollfd p{socket_, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
        if (sys().poll(&p, 1, -1) < 0) {
            if (errno == EINTR && !stopped(stop_)) continue;
            error = errno == EINTR ? "interrupted" : reasonOf(errno);
            return false;
        }
        if (sent < request.size() && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t put =
                sys().send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                error = "writing to it: " + reasonOf(errno);
                return false;
            }
            if (put > 0) sent += static_cast<std::size_t>(put);
        }
        if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            ssize_t got = sys().recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                error = "reading from it: " + reasonOf(errno);
                return false;
            }
            if (got == 0) {
                error = "it ended before it answered";
                return false;
            }
            if (got > 0) reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

#endif

bool ChildChannel::send(const std::string& request, std::string& error) {
    for (std::size_t sent = 0; sent < request.size();) {
#ifdef _WIN32
        const ssize_t put = sys().write(socket_, request.data() + sent, request.size() - sent);
#else
        const ssize_t put = sys().send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
#endif
        if (put < 0 && errno == EINTR && !stopped(stop_)) continue;
        if (put < 0) {
            error = errno == EINTR ? "interrupted" : "writing to it: " + reasonOf(errno);
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

long ChildChannel::receive(char* into, std::size_t size, std::string& error) {
    for (;;) {
#ifdef _WIN32
        const ssize_t got = sys().read(replies_, into, size);
#else
        const ssize_t got = sys().recv(socket_, into, size, 0);
#endif
        if (got < 0 && errno == EINTR && !stopped(stop_)) continue;
        if (got < 0) error = errno == EINTR ? "interrupted" : "reading from it: " + reasonOf(errno);
        return static_cast<long>(got);
    }
}

}  // namespace lnmap::files
