// What git has staged for a file, as text=auto's rule needs it: whether the
// staged blob holds a CR (git then keeps the file's line ends, as its own
// add and checkout do). Read by a few `git cat-file --batch-command` of the run, one
// to a job at a time, for the files whose line ends would change (never a
// reader of the index of ours); the blob is scanned as it streams, never
// held.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"
#include "files/git/git_blobs.h"
#include "files/git/git_conversation.h"

namespace lnmap::files {

class GitIndex {
public:
    // The most git cat-files reading staged blobs at once.
    static constexpr std::size_t kReaders = 4;

    // top: the working tree's top, links resolved and ending in "/"; each
    // git is started at the first ask it answers. stop, once nonzero, ends
    // a wait for it.
    GitIndex(std::string top, const std::atomic<int>* stop)
        : top_(std::move(top)), stop_(stop), readers_{{top_, stop}, {top_, stop}, {top_, stop}, {top_, stop}} {}

    // Whether the blob staged for the file at an absolute path (below the
    // top) holds a CR: 1, or 0 (none, or nothing staged); -1
    // with error set where git failed (and every later ask fails so). Safe
    // to call from several threads at once.
    int holdsCr(const std::string& absolutePath, std::string& error);
    // What the blob staged for the file holds: 1 with counts set, 0 where
    // nothing is staged for it; -1 as holdsCr. Staged is at stage 0, or
    // during a merge at stage 2 (ours), as git add reads it.
    int stagedCounts(const std::string& absolutePath, LineEndCounts& counts, std::string& error);
    // Which of the files at absolute paths (below the top) git has staged
    // (stage 0, else 2): asked, then taken (staged, a place a path), so that other
    // questions go to git in between. Asked by the walk a batch at a time
    // (one thread, a batch small enough for git's answers to wait in the
    // socket), so that the jobs read the blobs of staged files alone.
    // False with error set where git failed.
    bool askStaged(const std::vector<std::string>& absolutePaths, std::string& error);
    bool takeStaged(std::vector<bool>& staged, std::string& error);

private:
    // Sends the paths asked_ names; takes the answers, staged set for
    // those found, missed holding the indices into asked_ of the rest.
    bool sendAsked(std::string& error);
    bool takeAnswers(std::vector<bool>& staged, std::vector<std::size_t>& missed, std::string& error);
    // One git cat-file, used by one job at a time.
    struct Reader {
        Reader(const std::string& top, const std::atomic<int>* stop) : blobs(top, stop) {}
        std::mutex mutex;
        GitBlobs blobs;
    };
    // Reads the blob staged for the file, each piece handed to take.
    int readStaged(const std::string& absolutePath, const GitBlobs::Take& take, std::string& error);
    // Why git has failed, once it has: every later ask fails so.
    std::string failure();
    void fail(const std::string& why);

    const std::string top_;
    const std::atomic<int>* stop_;
    Reader readers_[kReaders];
    static_assert(kReaders == 4, "a reader made for each");
    std::atomic<std::size_t> turn_{0};  // the reader tried first next
    std::mutex failureMutex_;
    std::string failure_;
    GitConversation check_;  // cat-file --batch-command, for askStaged and takeStaged
    bool checkStarted_ = false;
    std::string checkFailure_;
    std::vector<std::string> asked_;  // the batch asked, for its answers
    std::vector<std::size_t> which_;
    std::size_t count_ = 0;
};

}  // namespace lnmap::files
