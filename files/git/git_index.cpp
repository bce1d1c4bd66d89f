/*
 * Finds out what git has staged for working tree files, over long-lived git cat-file processes.
 * readStaged streams one blob through one of several readers, each held under its own lock, so
 * many threads can call holdsCr and stagedCounts. askStaged and takeStaged work apart from those
 * readers, on a conversation of their own: the first sends a batch and the second takes its
 * answers, so each ask needs its take before the next ask, all on one thread. Either side
 * remembers its own first failure and reports it again for later requests to git.
 */
#include "files/git/git_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lnmap::files {

std::string GitIndex::failure() {
    const std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
}

// Keeps the first reason alone: jobs that fail after it report the same cause, not a consequence
// of it.
void GitIndex::fail(const std::string& why) {
    const std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_.empty()) failure_ = why;
}

int GitIndex::readStaged(const std::string& absolutePath, const GitBlobs::Take& take, std::string& error) {
    if (absolutePath.compare(0, top_.size(), top_) != 0 && failure().empty()) return 0;
    // A reader no other job holds, one started before another is; else
    // the one whose turn it is.
    const std::size_t first = turn_.fetch_add(1, std::memory_order_relaxed) % kReaders;
    std::unique_lock<std::mutex> lock;
    Reader* reader = nullptr;
    // The first pass takes only a free reader that is already started, the second a free one that
    // is not, so a new git is started only when the started ones are busy. With first = 2 both
    // passes try readers 2, 3, 0, 1. A lock won on a reader of the wrong kind is released as tried
    // goes out of scope.
    for (int pass = 0; pass < 2 && reader == nullptr; ++pass) {
        for (std::size_t k = 0; k < kReaders && reader == nullptr; ++k) {
            Reader& candidate = readers_[(first + k) % kReaders];
            std::unique_lock<std::mutex> tried(candidate.mutex, std::try_to_lock);
            if (tried.owns_lock() && candidate.blobs.started() == (pass == 0)) {
                lock = std::move(tried);
                reader = &candidate;
            }
        }
    }
    if (reader == nullptr) {
        reader = &readers_[first];
        lock = std::unique_lock<std::mutex>(reader->mutex);
    }
    // Asked only once the reader is held, as another job may have failed during the wait for it.
    std::string why = failure();
    if (why.empty()) {
        // Stage 0 of the index, by its path from the top; during a merge,
        // stage 2 (ours), as git add reads it.
        int found = 0;
        for (const char* stage : {":0:", ":2:"}) {
            // With top "/w/" and the path "/w/src/a.c" this asks for ":0:src/a.c", then
            // ":2:src/a.c". Only 0, nothing at that stage, goes on to the next one; a blob found
            // or a failure ends the loop.
            const std::string request = stage + absolutePath.substr(top_.size());
            found = reader->blobs.ask({request}, why) ? reader->blobs.find(request, take, why) : -1;
            if (found != 0) break;
        }
        if (found >= 0) return found;
    }
    fail(why);
    error = failure();
    return -1;
}

int GitIndex::holdsCr(const std::string& absolutePath, std::string& error) {
    bool cr = false;
    // The blob comes in pieces, so cr gathers over all of them. Nothing staged (0) and failure
    // (-1) pass through unchanged.
    const int found = readStaged(
        absolutePath,
        [&cr](const unsigned char* piece, std::size_t size) { cr = cr || std::memchr(piece, '\r', size) != nullptr; },
        error);
    return found <= 0 ? found : cr ? 1 : 0;
}

int GitIndex::stagedCounts(const std::string& absolutePath, LineEndCounts& counts, std::string& error) {
    LineEndCounter counter;
    const int found = readStaged(
        absolutePath, [&counter](const unsigned char* piece, std::size_t size) { counter.add(piece, size); }, error);
    // counts is left untouched unless a blob was read.
    if (found == 1) counts = counter.counts();
    return found;
}

bool GitIndex::askStaged(const std::vector<std::string>& absolutePaths, std::string& error) {
    asked_.clear();
    which_.clear();
    for (std::size_t i = 0; i < absolutePaths.size(); ++i) {
        if (absolutePaths[i].compare(0, top_.size(), top_) != 0) continue;
        asked_.push_back(":0:" + absolutePaths[i].substr(top_.size()));
        // which_ leads from a request back to the caller's place: of three paths with the second
        // outside the top, asked_ holds two, which_ is {0, 2} and count_ stays 3, so the skipped
        // path still gets its place, as not staged.
        which_.push_back(i);
    }
    count_ = absolutePaths.size();
    return sendAsked(error);
}

bool GitIndex::sendAsked(std::string& error) {
    if (asked_.empty()) return true;
    // All the answers at once, in one write: not a wake-up a path.
    std::string request;
    // With -z each command ends in a NUL, so a path may hold a line feed. --buffer lets git hold
    // its answers back until the flush.
    for (const std::string& asked : asked_) request += "info " + asked + '\0';
    request += "flush";
    request += '\0';
    if (checkFailure_.empty() && !checkStarted_) {
        // Set before the start is tried, so that a start that failed isn't tried again:
        // checkFailure_ then answers for it.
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
    std::vector<std::size_t> missing;
    if (!takeAnswers(staged, missing, error)) return false;
    // A path not at stage 0 may be unmerged: git add reads its stage 2.
    if (missing.empty()) return true;
    std::vector<std::string> asked;
    std::vector<std::size_t> which;
    for (std::size_t k : missing) {
        // substr(3) drops the ":0:" in front of the path. The new lists are built apart, since
        // both old ones are still read by index k.
        asked.push_back(":2:" + asked_[k].substr(3));
        which.push_back(which_[k]);
    }
    asked_ = std::move(asked);
    which_ = std::move(which);
    if (!sendAsked(error)) return false;
    // Adds to the places already set in staged. What is missing at stage 2 as well keeps its
    // false.
    return takeAnswers(staged, missing, error);
}

bool GitIndex::takeAnswers(std::vector<bool>& staged, std::vector<std::size_t>& missed, std::string& error) {
    missed.clear();
    if (asked_.empty()) return true;
    // An object name and LF for a staged file, else the request and
    // " missing" (a name may hold an LF: each answer is matched to its
    // request in turn).
    std::size_t answered = 0;
    std::size_t at = 0;
    bool unexpected = false;
    // answered and at live outside the lambda, so each call goes on from the first answer not yet
    // complete instead of reading the reply from its start again.
    const auto complete = [&](const std::string& reply) {
        while (answered < asked_.size()) {
            const std::string missing = asked_[answered] + " missing\n";
            const std::size_t left = reply.size() - at;
            if (reply.compare(at, missing.size(), missing) == 0) {
                at += missing.size();
                missed.push_back(answered);
            } else if (left < missing.size() && missing.compare(0, left, reply, at, left) == 0) {
                return false;  // more to come
            } else {
                const std::size_t end = reply.find('\n', at);
                if (end == std::string::npos) return false;
                const std::string name = reply.substr(at, end - at);
                // An object name is lowercase hex alone, so an echoed request, which starts with
                // ":", can't pass for one. Returning true ends the wait, since the answers can no
                // longer be matched to their requests.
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
    // Sends nothing more: sendAsked has already written the batch and its flush.
    if (checkFailure_.empty() && !check_.exchangeUntil({}, complete, reply, checkFailure_))
        checkFailure_ = "git cat-file: " + checkFailure_;
    if (checkFailure_.empty() && unexpected) checkFailure_ = "git cat-file: an unexpected answer";
    if (checkFailure_.empty()) return true;
    check_.finish();
    error = checkFailure_;
    return false;
}

}  // namespace lnmap::files
