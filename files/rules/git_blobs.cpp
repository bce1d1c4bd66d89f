/*
 * Reads git blobs by object name through one git cat-file process, started at the first ask. ask
 * sends a batch of names, then read is called once for each of them in the same order, since the
 * answers come back one after another on a single stream. The buffer carries unread bytes from one
 * answer to the next. The first failure is kept in failure_ and ends git, and later calls return
 * it at once.
 */
#include "files/rules/git_blobs.h"

#include <algorithm>
#include <cstdlib>

namespace lnmap::files {

bool GitBlobs::fill(std::string& error) {
    // Unread bytes lie from at_ up to end_; more is received only when they are used up, so none
    // is overwritten.
    if (at_ != end_) return true;
    const long got = git_.receive(reinterpret_cast<char*>(buffer_), sizeof buffer_, error);
    if (got <= 0) {
        if (got == 0) error = "it ended before it answered";
        return false;
    }
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

int GitBlobs::next(std::string& error) { return fill(error) ? buffer_[at_++] : -1; }

// "NAME blob SIZE\n", the bytes and "\n"; or "NAME missing\n".
bool GitBlobs::answer(const std::string& object, const Take& take, std::string& error) {
    std::string line;
    for (int c; (c = next(error)) != '\n';) {
        if (c < 0) return false;
        line += static_cast<char>(c);
    }
    const std::string head = object + " blob ";
    // For object abc, "abc blob 12" passes: the head is 9 characters long and only digits follow
    // it.
    if (line.compare(0, head.size(), head) != 0 || line.size() == head.size() ||
        line.find_first_not_of("0123456789", head.size()) != std::string::npos) {
        error = line == object + " missing" ? object + " is missing" : "unexpected answer: " + line.substr(0, 80);
        return false;
    }
    unsigned long long left = std::strtoull(line.c_str() + head.size(), nullptr, 10);
    // With 10 bytes left and 4 in the buffer, take gets 4, then up to 6 after a refill. The
    // pointer holds only until the next fill, and an empty blob never calls take.
    while (left != 0) {
        if (!fill(error)) return false;
        const std::size_t here = static_cast<std::size_t>(std::min<unsigned long long>(end_ - at_, left));
        take(buffer_ + at_, here);
        at_ += here;
        left -= here;
    }
    // This newline must be consumed, or the next answer's header would start with it. error is
    // still empty where a wrong byte came rather than a failed read.
    if (next(error) != '\n') {
        if (error.empty()) error = "unexpected answer after a blob";
        return false;
    }
    return true;
}

bool GitBlobs::ask(const std::vector<std::string>& objects, std::string& error) {
    if (failure_.empty() && !started_) {
        started_ = true;
        std::vector<std::string> args = gitCommand(top_);
        // Answers written at each flush asked for, not one by one.
        args.insert(args.end(), {"cat-file", "--batch-command", "--buffer"});
        if (!git_.start(args, failure_, stop_)) failure_ = "git cat-file: " + failure_;
    }
    if (failure_.empty()) {
        std::string request;
        for (const std::string& object : objects) request += "contents " + object + '\n';
        request += "flush\n";
        std::string why;
        if (git_.send(request, why)) return true;
        failure_ = "git cat-file: " + why;
        git_.finish();
    }
    error = failure_;
    return false;
}

// On false, take may already have had the first part of the blob.
bool GitBlobs::read(const std::string& object, const Take& take, std::string& error) {
    if (failure_.empty()) {
        std::string why;
        if (answer(object, take, why)) return true;
        failure_ = "git cat-file: " + why;
        git_.finish();
    }
    error = failure_;
    return false;
}

}  // namespace lnmap::files
