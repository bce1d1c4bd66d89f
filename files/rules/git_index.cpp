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

}  // namespace lnmap::files
