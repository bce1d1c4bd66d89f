// Git's whitespace classes for a file, as git itself reads them: a list
// (core.whitespace, or the whitespace attribute's value) is handed to
// `git apply --check` with a patch whose lines each show one class, and what
// git finds in them says which classes the list sets and its tab width.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

// Lists asked of git once each, from any thread.
class WhitespaceProbe {
public:
    explicit WhitespaceProbe(const std::atomic<int>* stop = nullptr) : stop_(stop) {}
    // The classes a list sets; false with error set (git's words) where git
    // refuses it ("cannot enforce both tab-in-indent and indent-with-non-tab")
    // or can't be run.
    bool classesOf(const std::string& list, WhitespaceClasses& classes, std::string& error);

private:
    struct Known {
        bool ok = false;
        WhitespaceClasses classes;
        std::string error;
    };
    Known ask(const std::string& list);

    const std::atomic<int>* stop_;
    std::mutex mutex_;
    std::map<std::string, Known> known_;
};

}  // namespace lnmap::files
