// The files the walk finds, handed on in batches (one lock of the jobs'
// queue for many files), each with git's rules where asked: a batch of
// files asked at once before it is handed on, so that the jobs never wait
// on each other's rules (the one git process answers in turn).
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "files/find/target.h"

namespace lnmap::files {

class GitAttributes;

// Takes the files handed on, leaving the batch empty.
using TakeTargets = std::function<void(std::vector<Target>& batch)>;

class RuleLookup {
public:
    // git: where given, asked each file's rule; stop (where given), once
    // nonzero, ends the handing on.
    RuleLookup(GitAttributes* git, const TakeTargets& take, const std::atomic<int>* stop);
    // A file found: handed on with its batch.
    void add(Target&& target);
    // Hands on the files waiting (for their rules): all of them (before
    // the walk waits, and at its end), or only where they are many (git is
    // asked of a few folders' files at once).
    void handOn();
    void handOnMany() {
        if (waiting_.size() >= kAskedEarly) handOn();
    }

private:
    static constexpr std::size_t kAskedEarly = 64;
    GitAttributes* git_;
    const TakeTargets& take_;
    const std::atomic<int>* stop_;
    const bool rules_;             // each file's rules found before it is handed on
    std::vector<Target> waiting_;  // found, waiting for their rules or their batch
};

}  // namespace lnmap::files
