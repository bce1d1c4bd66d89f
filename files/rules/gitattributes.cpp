#include "files/rules/gitattributes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#ifdef _WIN32
#include <thread>
#endif
#include <utility>

#include "files/rules/child_process.h"
#include "files/system/io.h"
#include "files/system/system.h"

namespace lnmap::files {

namespace {

// The attributes asked of git for each file: those gitRuleOf takes, in its
// order, then the encoding of the working tree's copy.
constexpr const char* kAsked[] = {"text", "eol", "crlf", "working-tree-encoding"};

// The first line of what git said, without its "fatal: ".
std::string gitSaid(const std::string& err) {
    std::string line = err.substr(0, err.find('\n'));
    for (const char* prefix : {"fatal: ", "error: "}) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    }
    return line;
}

std::string lastLine(std::string out) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.substr(out.find_last_of('\n') + 1);
}

}  // namespace

GitAttributes::~GitAttributes() { finishGit(); }

void GitAttributes::finishGit() {
    if (socket_ >= 0) {
        (void)sys().close(socket_);  // git sees its input end and stops; nothing of ours is lost
        socket_ = -1;
    }
    if (replies_ >= 0) {
        (void)sys().close(replies_);  // read only
        replies_ = -1;
    }
    if (child_ > 0) {
        // A stopped run doesn't wait for git, which may wait for ever (an
        // attributes file that is a FIFO): it is ended first, or where it
        // can't be, left rather than waited for.
        if (stopped(stop_) && sys().endChild(child_) != 0 && errno != ESRCH) {
            child_ = -1;
            return;
        }
        int status = 0;
        // Every answer was read before: how git ends changes none of them.
        (void)waitFor(child_, status);
        child_ = -1;
    }
}

bool GitAttributes::start(std::string& error, const std::atomic<int>* stop) {
    stop_ = stop;
    return findWorkingTree(error) && readConfiguration(error) && startCheckAttr(error);
}

bool GitAttributes::findWorkingTree(std::string& error) {
    Ran ran;
    if (int e = runChild({"git", "rev-parse", "--show-toplevel"}, ran); e != 0) {
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    std::string top = lastLine(ran.out);
    if (ran.status != 0 || top.empty()) {
        error = "needs a git repository's working tree: " +
                (ran.err.empty() ? "git rev-parse: " + endOf(ran.status) : gitSaid(ran.err));
        return false;
    }
    if (int err = resolvePath(top, top_); err != 0) {
        error = top + ": " + reasonOf(err);
        return false;
    }
    if (top_.back() != '/') top_ += '/';
    return true;
}

// core.autocrlf and core.eol, where set (exit status 1: not set).
bool GitAttributes::readConfiguration(std::string& error) {
    for (const char* key : {"core.autocrlf", "core.eol"}) {
        Ran config;
        if (int e = runChild({"git", "config", "--type=bool-or-str", "--get", key}, config); e != 0) {
            error = "can't run git: " + reasonOf(e);
            return false;
        }
        if (config.status != 0 && !(WIFEXITED(config.status) && WEXITSTATUS(config.status) == 1)) {
            error = std::string("git config ") + key + ": " + gitSaid(config.err);
            return false;
        }
        const std::string value = config.status == 0 ? lastLine(config.out) : "";
        if (std::strcmp(key, "core.autocrlf") == 0) {
            autocrlf_ = value == "true" ? AutoCrlf::isTrue : value == "input" ? AutoCrlf::input : AutoCrlf::isFalse;
        } else {
            coreEol_ = value;
        }
    }
    return true;
}

#ifdef _WIN32
bool GitAttributes::startCheckAttr(std::string& error) {
    // One git check-attr for the run, over two pipes: ours to its input,
    // its output to ours.
    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (sys().pipe(requests) != 0 || sys().pipe(replies) != 0) {
        const int err = errno;
        for (int fd : {requests[0], requests[1]}) {
            if (fd >= 0) (void)sys().close(fd);  // never used
        }
        error = "can't talk to git: " + reasonOf(err);
        return false;
    }
    const std::vector<std::string> env{"GIT_FLUSH=1"};  // each answer as soon as it is made
    std::vector<std::string> args{"git", "-C", top_, "check-attr", "-z", "--stdin"};
    args.insert(args.end(), std::begin(kAsked), std::end(kAsked));
    const int e = startChild(args, {requests[0], replies[1], -1}, child_, &env);
    (void)sys().close(requests[0]);  // the child's ends: ours never wrote to them
    (void)sys().close(replies[1]);
    if (e != 0) {
        (void)sys().close(requests[1]);  // never used
        (void)sys().close(replies[0]);
        child_ = -1;
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    socket_ = requests[1];
    replies_ = replies[0];
    return true;
}
#else
bool GitAttributes::startCheckAttr(std::string& error) {
    // One git check-attr for the run, over a socket (a write to a git that
    // ended fails rather than raise SIGPIPE).
    int ends[2] = {-1, -1};
    if (sys().socketPair(ends) != 0) {
        error = "can't talk to git: " + reasonOf(errno);
        return false;
    }
    std::vector<std::string> env;
    for (char** at = environ; *at != nullptr; ++at) {
        if (std::strncmp(*at, "GIT_FLUSH=", 10) != 0) env.emplace_back(*at);
    }
    env.emplace_back("GIT_FLUSH=1");  // each answer as soon as it is made
    std::vector<std::string> args{"git", "-C", top_, "check-attr", "-z", "--stdin"};
    args.insert(args.end(), std::begin(kAsked), std::end(kAsked));
    const int e = startChild(args, {ends[1], ends[1], -1}, child_, &env);
    (void)sys().close(ends[1]);  // the child's end: ours never wrote to it
    if (e != 0) {
        (void)sys().close(ends[0]);  // never used
        child_ = -1;
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    socket_ = ends[0];
    return true;
}
#endif

#ifdef _WIN32
bool GitAttributes::exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error) {
    // Written by a thread of its own while the answers are read: git answers
    // before it has read all of a long request, and a pipe holds little. A
    // git that ends makes the write fail, so the thread always ends.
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
    std::size_t nuls = 0;
    char buffer[65536];
    while (nuls < fields && error.empty()) {
        const ssize_t got = sys().read(replies_, buffer, sizeof buffer);
        if (got < 0) {
            error = "reading from it: " + reasonOf(errno);
        } else if (got == 0) {
            error = "it ended before it answered";
        } else {
            nuls += static_cast<std::size_t>(std::count(buffer, buffer + got, '\0'));
            reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (!error.empty()) finishGit();  // a writer still waiting sees the pipe's end
    writer.join();
    if (error.empty() && writeError != 0) error = "writing to it: " + reasonOf(writeError);
    return error.empty();
}
#else
bool GitAttributes::exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error) {
    // Written and read at once: git answers before it has read all of a
    // long request.
    std::size_t sent = 0;
    std::size_t nuls = 0;
    char buffer[65536];
    while (nuls < fields) {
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
            if (got > 0) {
                nuls += static_cast<std::size_t>(std::count(buffer, buffer + got, '\0'));
                reply.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

#endif

std::vector<GitRule> GitAttributes::rulesFor(const std::vector<std::string>& absolutePaths) {
    std::vector<GitRule> rules(absolutePaths.size());
    std::string request;
    std::vector<std::size_t> asked;  // which paths are inside the working tree
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        const std::string& path = absolutePaths[i];
        if (path.size() > top_.size() && path.compare(0, top_.size(), top_) == 0) {
            request.append(path, top_.size());
            request += '\0';
            asked.push_back(i);
        }
    }
    if (asked.empty()) return rules;
    std::string reply;
    std::string error;
    // Three fields for each attribute of each path: path, name, value.
    if (failure_.empty() && !exchange(request, asked.size() * std::size(kAsked) * 3, reply, error)) {
        failure_ = "git check-attr: " + error;
        finishGit();
    }
    if (!failure_.empty()) {
        for (std::size_t i : asked) rules[i] = {GitRule::Kind::failed, {}, failure_, {}};
        return rules;
    }
    // Each file's answer: for each attribute asked for, its path, the
    // attribute's name and its value, NUL after each.
    std::size_t at = 0;
    auto field = [&reply, &at] {
        const std::size_t end = reply.find('\0', at);
        std::string value = reply.substr(at, end - at);
        at = end + 1;
        return value;
    };
    for (std::size_t i : asked) {
        std::string values[std::size(kAsked)];
        for (std::size_t n = 0; n < std::size(kAsked); ++n) {
            (void)field();  // the path, as asked
            const std::string name = field();
            std::string value = field();
            const auto k = static_cast<std::size_t>(std::find(std::begin(kAsked), std::end(kAsked), name) - kAsked);
            if (k < std::size(kAsked)) values[k] = std::move(value);
        }
        rules[i] = gitRuleOf(values[0], values[1], values[2], autocrlf_, coreEol_);
        const std::string& encoding = values[3];
        if (encoding != "unspecified" && encoding != "unset" && encoding != "set") rules[i].encoding = encoding;
    }
    return rules;
}

}  // namespace lnmap::files
