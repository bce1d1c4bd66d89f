// Staged blobs renormalized: each blob that should change written anew by
// git hash-object (from a file of ours in the git folder, rewritten for
// each), its entry written to another such file, which one git update-index
// stages at the end, under git's index lock: a run killed before leaves the
// index as it was, and git's own write is whole. The working copies that
// held the old blobs are listed (in a third) to be converted once it has.
//
// The room index/: the blobs git has staged, judged and restaged; it
// includes decide/, rules/, report/, properties/, editorconfig/, git/,
// facts/, text/, system/ and vocabulary/.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/git/git_blobs.h"
#include "files/git/git_conversation.h"
#include "files/system/descriptor.h"
#include "files/system/system.h"

namespace lnmap::files {

// One entry of the index, as git ls-files -s gives it.
struct Entry {
    std::string mode;  // as git writes it: 100644, 100755, 120000 (a link), 160000 (a submodule)
    std::string object;
    // Its stage: 0 where merged, else 1 (the common base), 2 (ours) or 3
    // (theirs) of a conflict.
    enum class Stage : unsigned char { merged, base, ours, theirs };
    Stage stage = Stage::merged;
    std::string path;  // from the working tree's top
    char tag = 'H';    // git ls-files -v's: S skip-worktree, lower case assume-unchanged

    bool regularFile() const { return mode == "100644" || mode == "100755"; }
    bool symlink() const { return mode == "120000"; }
    bool skipWorktree() const { return tag == 'S' || tag == 's'; }
    bool assumeUnchanged() const { return tag >= 'a' && tag <= 'z'; }
};

class Restage {
public:
    // writers: the blobs written at once, each by a git hash-object.
    // top: the working tree's, ending in "/"; gitDir: its git folder.
    // Made before the index is first read: what git's index file is then,
    // which it still must be when the new one is written under git's lock.
    Restage(std::string top, std::string gitDir, const std::atomic<int>& stop, std::size_t writers);
    ~Restage() { removeFiles(); }
    Restage(const Restage&) = delete;
    Restage& operator=(const Restage&) = delete;

    // Stages the entries (from one batch) with their blobs renormalized,
    // each share read from one of readers (as many as writers) by a thread
    // of its own: false with error set where git failed. names: each as
    // the user would write it, for the list.
    bool stage(const std::vector<Entry>& entries, const std::vector<std::string>& names,
               const std::vector<GitBlobs*>& readers, std::string& error);
    // Ends the staging: under git's index lock, where the index is still the
    // one first read, git update-index of all of it on a copy, which then
    // becomes the index; staged is told each name staged. list: the file
    // of the working copies to convert (empty where none).
    bool finish(std::string& error, std::string& list, const std::function<void(const std::string&)>& staged);
    // Adds a working copy to convert (its blob unchanged) to the list.
    // Its entry is staged again as it is, its stat data cleared (git's
    // update-index --index-info clears it), so that git compares the
    // converted copy's content rather than its old size.
    bool addCopy(const Entry& entry, const std::string& name, std::string& error);
    std::size_t staged() const { return staged_; }
    std::size_t listed() const { return listed_; }
    // The names restaged whose working copy held the old blob but has more
    // than one hard link: not listed, as converting leaves it alone.
    const std::vector<std::string>& linkedCopies() const { return linkedCopies_; }

private:
    // A blob written: the file of ours it is written to, and its hasher.
    struct Writer {
        std::string path;
        GitConversation hasher;
        bool started = false;
        std::vector<unsigned char> converted;
        std::vector<unsigned char> compared;  // a working copy's bytes
    };
    bool start(std::string& error);
    // The index written anew under git's lock (failure_ set where not).
    void commit();
    // Runs git on the index file at index, with no working tree (nothing
    // of the user's is read, no filter run); input from in.
    bool gitOnIndex(const std::string& index, const std::vector<std::string>& command, int in);
    // One share of a batch, by one writer and reader.
    void write(Writer& writer, GitBlobs& blobs, const std::vector<std::size_t>& share,
               const std::vector<Entry>& entries, const std::vector<std::string>& names);
    // The object name git gives the blob in writer's file; empty where it failed (failure set).
    std::string hashed(Writer& writer);
    void fail(const std::string& why) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = why;
    }
    bool failed() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !failure_.empty();
    }
    void removeFiles();

    const std::string top_;
    const std::string gitDir_;
    const std::atomic<int>& stop_;
    std::vector<Writer> writers_;
    bool started_ = false;
    std::mutex mutex_;  // failure_, info_, list_ and the counts, from the writers' threads
    std::string failure_;
    std::string infoPath_;  // in the git folder, ours
    std::string listPath_;
    std::string namesPath_;  // every name staged, told once the index holds them
    std::string copyPath_;   // the index's copy that git updates
    std::string emptyTree_;  // an empty folder: git's working tree while it does
    std::string ours_;       // the start of the names of our files
    Descriptor info_;
    Descriptor list_;
    Descriptor names_;
    std::string indexPath_;  // git's index file
    bool indexFound_ = false;
    FileStatus indexBefore_{};
    std::size_t listed_ = 0;
    std::size_t staged_ = 0;
    std::size_t restated_ = 0;  // entries staged again as they were (addCopy)
    std::vector<std::string> linkedCopies_;
};

}  // namespace lnmap::files
