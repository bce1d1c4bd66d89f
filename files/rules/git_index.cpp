/*
 * Answers two questions about the index through git cat-file: whether a staged blob holds a CR
 * (holdsCr), and which of many paths are staged (askStaged, then takeStaged). holdsCr draws on a
 * pool of readers, each a git process with its own buffer and mutex, so that several threads can
 * ask at once; they share one failure. The staged check has a process and a failure of its own and
 * takes no lock: askStaged leaves the list of requests that takeStaged matches the answers to, so
 * the two are called in turn, as a pair.
 */
#include "files/rules/git_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lnmap::files {

// Called with the reader's mutex held, as are fill, next and answer, which share its buffer.
bool GitIndex::start(Reader& reader, std::string& error) {
    reader.started = true;
    std::vector<std::string> args = gitCommand(top_);
    // The blob's size, then its bytes (no filters, no conversion).
    args.insert(args.end(), {"cat-file", "--batch=%(objectsize)", "-z"});
    return reader.git.start(args, error, stop_);
}

bool GitIndex::fill(Reader& reader, std::string& error) {
    if (reader.at != reader.end) return true;
    const long got = reader.git.receive(reader.buffer, sizeof reader.buffer, error);
    if (got <= 0) {
        if (got == 0) error = "it ended before it answered";
        return false;
    }
    reader.at = 0;
    reader.end = static_cast<std::size_t>(got);
    return true;
}

// The cast keeps a 0xFF byte at 255; as a signed char it would be -1 and look like the end.
int GitIndex::next(Reader& reader, std::string& error) {
    return fill(reader, error) ? static_cast<unsigned char>(reader.buffer[reader.at++]) : -1;
}

// "SIZE\n" then the blob and "\n", or the request and " missing\n".
int GitIndex::answer(Reader& reader, const std::string& request, std::string& error) {
    std::string line;
    for (int c; (c = next(reader, error)) != '\n';) {
        if (c < 0) return -1;
        line += static_cast<char>(c);
    }
    if (line == request + " missing") return 0;
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
        error = "unexpected answer: " + line.substr(0, 80);
        return -1;
    }
    // The blob is read to its end even once a CR is found, because the reader's next answer starts
    // only after it. For "a\r\nb\n" the size line is 5, the scan sets cr, and the newline after
    // the blob is taken below before 1 is returned.
    unsigned long long left = std::strtoull(line.c_str(), nullptr, 10);
    bool cr = false;
    while (left != 0) {
        if (!fill(reader, error)) return -1;
        const std::size_t here = static_cast<std::size_t>(std::min<unsigned long long>(reader.end - reader.at, left));
        cr = cr || std::memchr(reader.buffer + reader.at, '\r', here) != nullptr;
        reader.at += here;
        left -= here;
    }
    if (next(reader, error) != '\n') {
        if (error.empty()) error = "unexpected answer after a blob";
        return -1;
    }
    return cr ? 1 : 0;
}

std::string GitIndex::failure() {
    const std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
}

// Keeps the first failure, so that later asks report the cause and not what followed from it.
void GitIndex::fail(const std::string& why) {
    const std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_.empty()) failure_ = why;
}

int GitIndex::holdsCr(const std::string& absolutePath, std::string& error) {
    // A path outside the top is no file of this tree and gets 0 without asking git, but after a
    // failure it too goes on to get the error.
    if (absolutePath.compare(0, top_.size(), top_) != 0 && failure().empty()) return 0;
    // A reader no other job holds, one started before another is; else
    // the one whose turn it is.
    const std::size_t first = turn_.fetch_add(1, std::memory_order_relaxed) % kReaders;
    std::unique_lock<std::mutex> lock;
    Reader* reader = nullptr;
    // The first pass takes only a free reader whose git already runs, the second a free one not
    // yet started, so another process begins only when no started reader was found free. Were
    // kReaders 4 and first 2, each pass would try 2, 3, 0, 1.
    for (int pass = 0; pass < 2 && reader == nullptr; ++pass) {
        for (std::size_t k = 0; k < kReaders && reader == nullptr; ++k) {
            Reader& candidate = readers_[(first + k) % kReaders];
            std::unique_lock<std::mutex> tried(candidate.mutex, std::try_to_lock);
            // started is read only once the lock is owned; a reader that doesn't suit this pass is
            // unlocked as tried goes out of scope.
            if (tried.owns_lock() && candidate.started == (pass == 0)) {
                lock = std::move(tried);
                reader = &candidate;
            }
        }
    }
    // All were busy: wait for one. turn_ moves on with each call, which spreads the waiting jobs
    // over the readers.
    if (reader == nullptr) {
        reader = &readers_[first];
        lock = std::unique_lock<std::mutex>(reader->mutex);
    }
    // Looked up only now, since another job may have failed while this one waited for its lock.
    std::string why = failure();
    if (why.empty() && !reader->started && !start(*reader, why)) why = "git cat-file: " + why;
    if (why.empty()) {
        // Stage 0 of the index, by its path from the top.
        const std::string request = ":0:" + absolutePath.substr(top_.size());
        const int held = reader->git.send(request + '\0', why) ? answer(*reader, request, why) : -1;
        if (held >= 0) return held;
        why = "git cat-file: " + why;
        reader->git.finish();
    }
    fail(why);
    // Read back rather than taken from why: where two readers fail, both report the failure that
    // was kept.
    error = failure();
    return -1;
}

// Only sends the requests; takeStaged reads the answers. With three paths, the second outside the
// top, asked_ has two entries and which_ holds 0 and 2, so the answers find their places and the
// second stays false.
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
    // Nothing is sent here, and takeStaged then returns without waiting for an answer.
    if (asked_.empty()) return true;
    // All the answers at once, in one write: not a wake-up a path.
    request += "flush";
    // Added as a character of its own: inside the literal, the NUL would end the string and not be
    // appended.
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
    // Gets the whole reply so far at each call; at and answered outlive the calls, so it resumes
    // at the first answer not yet settled.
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
                    // Returning true ends the exchange at once; the flag then turns it into a
                    // failure below.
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
    // The request is empty because askStaged has already sent it.
    if (checkFailure_.empty() && !check_.exchangeUntil({}, complete, reply, checkFailure_))
        checkFailure_ = "git cat-file: " + checkFailure_;
    if (checkFailure_.empty() && unexpected) checkFailure_ = "git cat-file: an unexpected answer";
    if (checkFailure_.empty()) return true;
    check_.finish();
    error = checkFailure_;
    return false;
}

}  // namespace lnmap::files
