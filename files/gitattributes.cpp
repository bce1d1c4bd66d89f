/*
 * Works out which line end git gives a file, from attribute values that one long-running git
 * check-attr reports and from git's configuration. start must succeed before rulesFor is called:
 * it finds the working tree's top, reads the configuration and starts the child on a socket.
 * rulesFor sends a batch of paths through exchange and turns each answer into a rule with
 * gitRuleOf. The first failed exchange is kept in failure_ and ends the child, so later batches
 * fail with the same words. GitTextTest stands apart: it judges from byte counts whether content
 * is text.
 */
#include "files/gitattributes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "files/child_process.h"
#include "files/system.h"

namespace lnmap::files {

namespace {

// The transitions git makes from a file's attributes to what it does with
// its line ends.
enum class Action { undefined, binary, text, textInput, textCrlf, autoText, autoInput, autoCrlf };

// Other values, such as git's "unspecified", give undefined, which leaves the decision to the next
// source: crlf after text, then eol and the configuration.
Action actionOf(const std::string& value) {
    if (value == "set") return Action::text;
    if (value == "unset") return Action::binary;
    if (value == "input") return Action::textInput;
    if (value == "auto") return Action::autoText;
    return Action::undefined;
}

// An attribute as .gitattributes writes it.
std::string written(const char* name, const std::string& value) {
    if (value == "set") return name;
    if (value == "unset") return std::string("-") + name;
    return std::string(name) + "=" + value;
}

// The first line of what git said, without its "fatal: ".
std::string gitSaid(const std::string& err) {
    // Without a newline, find gives npos and the whole text is taken.
    std::string line = err.substr(0, err.find('\n'));
    for (const char* prefix : {"fatal: ", "error: "}) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    }
    return line;
}

std::string lastLine(std::string out) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Where no newline is left, npos + 1 wraps to 0 and the whole string is returned.
    return out.substr(out.find_last_of('\n') + 1);
}

}  // namespace

// The sources are tried in turn: text, or crlf where text gives nothing, then eol, then the
// configuration. With text "set" and eol "crlf", the action goes from text to textCrlf, and the
// rule is text with CRLF, its source "text eol=crlf".
GitRule gitRuleOf(const std::string& text, const std::string& eol, const std::string& crlf, AutoCrlf autocrlf,
                  const std::string& coreEol) {
    GitRule rule;
    std::string attributes;  // the attributes that decided, as written
    auto attribute = [&attributes](const std::string& one) { attributes += (attributes.empty() ? "" : " ") + one; };
    Action action = actionOf(text);
    if (action != Action::undefined) {
        attribute(written("text", text));
    } else {
        action = actionOf(crlf);  // the older name of text
        if (action != Action::undefined) attribute(written("crlf", crlf));
    }
    // A file marked as not text is settled here: eol and the configuration have no say, and no
    // line end is set.
    if (action == Action::binary) {
        rule.kind = GitRule::Kind::notText;
        rule.source = attributes;
        return rule;
    }
    // eol sets text too, and its own line end.
    if (eol == "lf" || eol == "crlf") {
        const bool crlfEol = eol == "crlf";
        // auto has to survive eol, since the content still decides whether the file is text. Text
        // "auto" with eol "crlf" gives autoCrlf; the same eol with no text attribute gives
        // textCrlf.
        if (action == Action::autoText) {
            action = crlfEol ? Action::autoCrlf : Action::autoInput;
        } else {
            action = crlfEol ? Action::textCrlf : Action::textInput;
        }
        attribute("eol=" + eol);
    }
    // Where the attributes name no line end, the configuration does.
    std::string configured;
    // Called just where the attributes leave the line end open, so that source names no setting
    // that had no part in it. core.autocrlf goes before core.eol: with input, the answer is LF
    // even where core.eol is crlf.
    auto configuredCrlf = [&]() {
        if (autocrlf == AutoCrlf::isTrue) {
            configured = "core.autocrlf=true";
            return true;
        }
        if (autocrlf == AutoCrlf::input) {
            configured = "core.autocrlf=input";
            return false;
        }
        if (coreEol == "crlf" || coreEol == "lf") configured = "core.eol=" + coreEol;
        return coreEol == "crlf";
    };
    bool isAuto = false;
    bool toCrlf = false;
    switch (action) {
        case Action::undefined:
            // core.eol alone does not make a file text, so it is not looked at here.
            if (autocrlf == AutoCrlf::isFalse) return rule;  // open
            isAuto = true;
            toCrlf = configuredCrlf();
            break;
        case Action::text: toCrlf = configuredCrlf(); break;
        case Action::textInput: break;
        case Action::textCrlf: toCrlf = true; break;
        case Action::autoText:
            isAuto = true;
            toCrlf = configuredCrlf();
            break;
        case Action::autoInput: isAuto = true; break;
        case Action::autoCrlf:
            isAuto = true;
            toCrlf = true;
            break;
        case Action::binary: break;
    }
    rule.kind = isAuto ? GitRule::Kind::autoText : GitRule::Kind::text;
    rule.end = toCrlf ? kCrLfLineEnd : kLfLineEnd;
    rule.source = attributes;
    if (!configured.empty()) rule.source += (attributes.empty() ? "" : "; ") + configured;
    return rule;
}

// Content may come in pieces: the counts add up, and an empty piece leaves last_ as it was. Bytes
// from 128 up are not controls, so UTF-8 text passes.
void GitTextTest::add(const unsigned char* bytes, std::size_t size) {
    std::uint64_t controls = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == 127) {
            ++controls;
        } else if (c < 32) {
            controls += c != '\r' && c != '\n' && c != '\b' && c != '\t' && c != '\033' && c != '\f';
        }
    }
    controls_ += controls;
    if (size > 0) last_ = bytes[size - 1];
}

// counts must cover the same bytes as those given to add, or the subtraction below would wrap. At
// most one control for each full 128 printable bytes is allowed: 1000 bytes with 10 CRLF pairs and
// 7 controls leave 973 printable, 973 >> 7 is 7, and the file is text; with 8 controls it is not.
bool GitTextTest::isText(const LineEndCounts& counts) const {
    if (counts.nul || counts.loneCrs != 0) return false;
    std::uint64_t controls = controls_;
    if (last_ == 032) --controls;  // a ^Z that ends the file
    const std::uint64_t lineEndBytes = 2 * counts.pairs + counts.loneLfs;
    // Takes off controls_, not the lowered count: the final ^Z is forgiven as a control but is
    // still not printable.
    const std::uint64_t printable = counts.bytes - lineEndBytes - controls_;
    return (printable >> 7) >= controls;
}

GitAttributes::~GitAttributes() { finishGit(); }

// The socket must be closed before the wait: git runs until its input ends, so the other order
// would wait forever. Both members are reset, so the destructor can call this again after a failed
// exchange.
void GitAttributes::finishGit() {
    if (socket_ >= 0) {
        (void)close(socket_);  // git sees its input end and stops; nothing of ours is lost
        socket_ = -1;
    }
    if (child_ > 0) {
        int status = 0;
        // Every answer was read before: how git ends changes none of them.
        (void)waitFor(child_, status);
        child_ = -1;
    }
}

bool GitAttributes::start(std::string& error, const std::atomic<int>* stop) {
    stop_ = stop;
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
    // rulesFor compares paths with top_ as text, so top_ is held with its links resolved.
    char* resolved = realpath(top.c_str(), nullptr);
    if (resolved == nullptr) {
        error = top + ": " + reasonOf(errno);
        return false;
    }
    top_ = resolved;
    std::free(resolved);
    // The slash keeps a neighbour out: "/w/repo/" is no prefix of "/w/repo2/a". A top of "/" has
    // it already.
    if (top_.back() != '/') top_ += '/';

    // core.autocrlf and core.eol, where set (exit status 1: not set).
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
        // An unset key reads as empty, which makes core.autocrlf isFalse and leaves core.eol
        // without effect.
        const std::string value = config.status == 0 ? lastLine(config.out) : "";
        if (std::strcmp(key, "core.autocrlf") == 0) {
            autocrlf_ = value == "true" ? AutoCrlf::isTrue : value == "input" ? AutoCrlf::input : AutoCrlf::isFalse;
        } else {
            coreEol_ = value;
        }
    }

    // One git check-attr for the run, over a socket (a write to a git that
    // ended fails rather than raise SIGPIPE).
    int ends[2] = {-1, -1};
    // Close-on-exec keeps our end out of the child; a copy there would stop git from seeing its
    // input end.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "can't talk to git: " + reasonOf(errno);
        return false;
    }
    std::vector<std::string> env;
    for (char** at = environ; *at != nullptr; ++at) {
        // An inherited value is left out, so that the one added below is the only one. Were git to
        // hold its answers back while waiting for more input, exchange would wait forever.
        if (std::strncmp(*at, "GIT_FLUSH=", 10) != 0) env.emplace_back(*at);
    }
    env.emplace_back("GIT_FLUSH=1");  // each answer as soon as it is made
    // One socket end serves as git's input and output. Our copy of it is closed afterwards, as
    // recv could not report the end of a git that died while we still held it.
    const int e = startChild({"git", "-C", top_, "check-attr", "-z", "--stdin", "text", "eol", "crlf"},
                             {ends[1], ends[1], -1}, child_, &env);
    (void)close(ends[1]);  // the child's end: ours never wrote to it
    if (e != 0) {
        (void)close(ends[0]);  // never used
        child_ = -1;
        error = "can't run git: " + reasonOf(e);
        return false;
    }
    socket_ = ends[0];
    return true;
}

// Reads until reply holds as many NULs as fields, since the socket stays open between batches and
// no end of input marks the last answer. On false, reply may hold part of an answer and the stream
// can't be used for another request.
bool GitAttributes::exchange(const std::string& request, std::size_t fields, std::string& reply, std::string& error) {
    // Written and read at once: git answers before it has read all of a
    // long request.
    std::size_t sent = 0;
    std::size_t nuls = 0;
    char buffer[65536];
    while (nuls < fields) {
        // POLLOUT is asked for only while something is unsent; a writable socket would otherwise
        // wake poll again and again with nothing to do.
        pollfd p{socket_, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, -1) < 0) {
            // A signal wakes poll early: the wait goes on unless stop_ is set by then.
            if (errno == EINTR && (stop_ == nullptr || stop_->load() == 0)) continue;
            error = errno == EINTR ? "interrupted" : reasonOf(errno);
            return false;
        }
        if (sent < request.size() && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // May take only part of the request, or nothing; sent keeps the place for the next
            // round.
            ssize_t put = send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                error = "writing to it: " + reasonOf(errno);
                return false;
            }
            if (put > 0) sent += static_cast<std::size_t>(put);
        }
        if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            ssize_t got = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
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

std::vector<GitRule> GitAttributes::rulesFor(const std::vector<std::string>& absolutePaths) {
    std::vector<GitRule> rules(absolutePaths.size());
    std::string request;
    std::vector<std::size_t> asked;  // which paths are inside the working tree
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        const std::string& path = absolutePaths[i];
        // Paths outside the working tree are not sent and keep the default rule.
        if (path.size() > top_.size() && path.compare(0, top_.size(), top_) == 0) {
            // Sent relative to the top, where git runs: with top_ "/w/repo/", "/w/repo/src/a.txt"
            // goes as "src/a.txt".
            request.append(path, top_.size());
            request += '\0';
            asked.push_back(i);
        }
    }
    if (asked.empty()) return rules;
    std::string reply;
    std::string error;
    // Nine fields a path: three attributes, each with path, name and value. After one failure git
    // is not asked again.
    if (failure_.empty() && !exchange(request, asked.size() * 9, reply, error)) {
        failure_ = "git check-attr: " + error;
        finishGit();
    }
    if (!failure_.empty()) {
        for (std::size_t i : asked) rules[i] = {GitRule::Kind::failed, {}, failure_};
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
    // Answers come in the order of the request, so asked leads each back to its place in rules.
    // Within a file the values are matched by attribute name, not by position.
    for (std::size_t i : asked) {
        std::string values[3];
        for (int n = 0; n < 3; ++n) {
            (void)field();  // the path, as asked
            const std::string name = field();
            std::string value = field();
            if (name == "text") {
                values[0] = std::move(value);
            } else if (name == "eol") {
                values[1] = std::move(value);
            } else if (name == "crlf") {
                values[2] = std::move(value);
            }
        }
        rules[i] = gitRuleOf(values[0], values[1], values[2], autocrlf_, coreEol_);
    }
    return rules;
}

}  // namespace lnmap::files
