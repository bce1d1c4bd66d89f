#include "files/rules/git_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lnmap::files {

bool GitIndex::start(std::string& error) {
    started_ = true;
    std::vector<std::string> args = gitCommand(top_);
    // The blob's size, then its bytes (no filters, no conversion).
    args.insert(args.end(), {"cat-file", "--batch=%(objectsize)", "-z"});
    return git_.start(args, error, stop_);
}

bool GitIndex::fill(std::string& error) {
    if (at_ != end_) return true;
    const long got = git_.receive(buffer_, sizeof buffer_, error);
    if (got <= 0) {
        if (got == 0) error = "it ended before it answered";
        return false;
    }
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

int GitIndex::next(std::string& error) { return fill(error) ? static_cast<unsigned char>(buffer_[at_++]) : -1; }

// "SIZE\n" then the blob and "\n", or the request and " missing\n".
int GitIndex::answer(const std::string& request, std::string& error) {
    std::string line;
    for (int c; (c = next(error)) != '\n';) {
        if (c < 0) return -1;
        line += static_cast<char>(c);
    }
    if (line == request + " missing") return 0;
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
        error = "unexpected answer: " + line.substr(0, 80);
        return -1;
    }
    unsigned long long left = std::strtoull(line.c_str(), nullptr, 10);
    bool cr = false;
    while (left != 0) {
        if (!fill(error)) return -1;
        const std::size_t here = static_cast<std::size_t>(std::min<unsigned long long>(end_ - at_, left));
        cr = cr || std::memchr(buffer_ + at_, '\r', here) != nullptr;
        at_ += here;
        left -= here;
    }
    if (next(error) != '\n') {
        if (error.empty()) error = "unexpected answer after a blob";
        return -1;
    }
    return cr ? 1 : 0;
}

int GitIndex::holdsCr(const std::string& absolutePath, std::string& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty() && absolutePath.compare(0, top_.size(), top_) != 0) return 0;
    if (failure_.empty() && !started_ && !start(failure_)) failure_ = "git cat-file: " + failure_;
    if (failure_.empty()) {
        // Stage 0 of the index, by its path from the top.
        const std::string request = ":0:" + absolutePath.substr(top_.size());
        std::string why;
        const int held = git_.send(request + '\0', why) ? answer(request, why) : -1;
        if (held >= 0) return held;
        failure_ = "git cat-file: " + why;
        git_.finish();
    }
    error = failure_;
    return -1;
}

bool GitIndex::askStaged(const std::vector<std::string>& absolutePaths, std::string& error) {
    asked_.clear();
    which_.clear();
    std::string request;
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        if (absolutePaths[i].compare(0, top_.size(), top_) != 0) continue;
        asked_.push_back(":0:" + absolutePaths[i].substr(top_.size()));
        which_.push_back(i);
        request += "info " + asked_.back() + '\0';
    }
    count_ = absolutePaths.size();
    if (asked_.empty()) return true;
    // All the answers at once, in one write: not a wake-up a path.
    request += "flush";
    request += '\0';
    if (checkFailure_.empty() && !checkStarted_) {
        checkStarted_ = true;
        std::vector<std::string> args = gitCommand(top_);
        args.insert(args.end(), {"cat-file", "--batch-command=%(objectname)", "--buffer", "-z"});
        if (!check_.start(args, checkFailure_, stop_)) checkFailure_ = "git cat-file: " + checkFailure_;
    }
    if (checkFailure_.empty() && !check_.send(request, checkFailure_)) checkFailure_ = "git cat-file: " + checkFailure_;
    if (checkFailure_.empty()) return true;
    check_.finish();
    error = checkFailure_;
    return false;
}

bool GitIndex::takeStaged(std::vector<bool>& staged, std::string& error) {
    staged.assign(count_, false);
    if (asked_.empty()) return true;
    // An object name and LF for a staged file, else the request and
    // " missing" (a name may hold an LF: each answer is matched to its
    // request in turn).
    std::size_t answered = 0;
    std::size_t at = 0;
    bool unexpected = false;
    const auto complete = [&](const std::string& reply) {
        while (answered < asked_.size()) {
            const std::string missing = asked_[answered] + " missing\n";
            const std::size_t left = reply.size() - at;
            if (reply.compare(at, missing.size(), missing) == 0) {
                at += missing.size();
            } else if (left < missing.size() && missing.compare(0, left, reply, at, left) == 0) {
                return false;  // more to come
            } else {
                const std::size_t end = reply.find('\n', at);
                if (end == std::string::npos) return false;
                const std::string name = reply.substr(at, end - at);
                if (name.empty() || name.find_first_not_of("0123456789abcdef") != std::string::npos) {
                    unexpected = true;
                    return true;
                }
                staged[which_[answered]] = true;
                at = end + 1;
            }
            ++answered;
        }
        return true;
    };
    std::string reply;
    if (checkFailure_.empty() && !check_.exchangeUntil({}, complete, reply, checkFailure_))
        checkFailure_ = "git cat-file: " + checkFailure_;
    if (checkFailure_.empty() && unexpected) checkFailure_ = "git cat-file: an unexpected answer";
    if (checkFailure_.empty()) return true;
    check_.finish();
    error = checkFailure_;
    return false;
}

}  // namespace lnmap::files
