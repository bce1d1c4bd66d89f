/*
 * Asks one git process for blobs and hands their bytes on in pieces. A whole batch of names goes
 * out in ask; find or read then takes the answers one at a time, through a buffer that is received
 * anew only once it is used up. The first failure is kept in failure_ and told again by later
 * calls, since the place in the stream is then lost.
 */
#include "files/git/git_blobs.h"

#include <algorithm>
#include <cstdlib>

namespace lnmap::files {

// Unread bytes are kept, so it may be called before each read; a new receive overwrites pieces
// already handed to take.
bool GitBlobs::fill(std::string& error) {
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

// "blob SIZE\n", the bytes and "\n"; or the object as asked and " missing\n"
// (which may hold an LF: a path).
int GitBlobs::answer(const std::string& object, const Take& take, std::string& error) {
    const std::string missing = object + " missing\n";
    std::string line;
    // An LF ends the line only once it can no longer be the missing answer: for an object "a\nb",
    // "a\n" is still its beginning, so reading goes on.
    for (int c; line.empty() || line.back() != '\n' || missing.compare(0, line.size(), line) == 0;) {
        if ((c = next(error)) < 0) return -1;
        line += static_cast<char>(c);
        if (line == missing) return 0;
        if (line.size() > missing.size() + 64) break;
    }
    const std::string head = "blob ";
    // The first character that is no digit must be the final LF: in "blob 12\n" it is at 7, the
    // size less one.
    if (line.compare(0, head.size(), head) != 0 || line.size() == head.size() + 1 ||
        line.find_first_not_of("0123456789", head.size()) != line.size() - 1) {
        error = "unexpected answer: " + line.substr(0, std::min<std::size_t>(80, line.size() - 1));
        return -1;
    }
    unsigned long long left = std::strtoull(line.c_str() + head.size(), nullptr, 10);
    while (left != 0) {
        if (!fill(error)) return -1;
        // With 10 bytes buffered and 4 left, 4 are taken; the rest belongs to the LF and the next
        // answer.
        const std::size_t here = static_cast<std::size_t>(std::min<unsigned long long>(end_ - at_, left));
        take(buffer_ + at_, here);
        at_ += here;
        left -= here;
    }
    if (next(error) != '\n') {
        if (error.empty()) error = "unexpected answer after a blob";
        return -1;
    }
    return 1;
}

void GitBlobs::start() {
    if (!failure_.empty() || started_) return;
    // Set before the attempt, so a failed start is not tried again.
    started_ = true;
    std::vector<std::string> args = gitCommand(top_);
    // Answers written at each flush asked for, not one by one; a request
    // ends in a NUL (a path may hold an LF).
    args.insert(args.end(), {"cat-file", "--batch-command=%(objecttype) %(objectsize)", "--buffer", "-z"});
    if (!git_.start(args, failure_, stop_)) failure_ = "git cat-file: " + failure_;
}

bool GitBlobs::ask(const std::vector<std::string>& objects, std::string& error) {
    start();
    if (failure_.empty()) {
        std::string request;
        for (const std::string& object : objects) request += "contents " + object + '\0';
        request += "flush";
        request += '\0';
        std::string why;
        if (git_.send(request, why)) return true;
        failure_ = "git cat-file: " + why;
        git_.finish();
    }
    error = failure_;
    return false;
}

// Call it in the order of ask: a found blob's answer carries no name to match it by.
int GitBlobs::find(const std::string& object, const Take& take, std::string& error) {
    if (failure_.empty()) {
        std::string why;
        const int found = answer(object, take, why);
        if (found >= 0) return found;
        failure_ = "git cat-file: " + why;
        git_.finish();
    }
    error = failure_;
    return -1;
}

bool GitBlobs::read(const std::string& object, const Take& take, std::string& error) {
    const int found = find(object, take, error);
    if (found == 0) error = "git cat-file: " + object + " is missing";
    return found == 1;
}

}  // namespace lnmap::files
