// git's rules for the files the walk finds, asked a batch of files at once
// before each file is handed on, so that the jobs never wait on each
// other's rules (the one git process answers in turn). Without git, each
// file is handed on at once.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "files/find/target.h"

namespace lnmap::files {

class GitAttributes;

class RuleLookup {
public:
    // git: where given, asked each file's rule; stop (where given), once
    // nonzero, ends the handing on.
    RuleLookup(GitAttributes* git, const std::function<void(Target&&)>& take, const std::atomic<int>* stop);
    // A file found: handed on, at once or with its batch.
    void add(Target&& target);
    // Hands on the files waiting for their rules: all of them, or only
    // where they are many (git is asked of a few folders' files at once).
    void handOn();
    void handOnMany() {
        if (waiting_.size() >= kAskedEarly) handOn();
    }

private:
    static constexpr std::size_t kAskedEarly = 64;
    GitAttributes* git_;
    const std::function<void(Target&&)>& take_;
    const std::atomic<int>* stop_;
    const bool rules_;             // each file's rules found before it is handed on
    std::vector<Target> waiting_;  // found, waiting for their rules
};

}  // namespace lnmap::files
