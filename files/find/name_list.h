// Lists of names, NUL-separated as find -print0 writes them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "files/report/report.h"

namespace lnmap::files {

// Reads the names of the file list, or of standard input for "-", handing
// each to take as soon as it is read (the last one without its NUL too).
// What can't be read, and an empty name, are told to report as errors.
// Ends early once stop (where given) is nonzero; a caught signal interrupts
// a read that waits (no handler restarts it). beforeRead, where given, is
// called before each read: the list may wait there for its next names, so
// what was taken before should not.
void readNameList(const std::string& list, Report& report, const std::atomic<int>* stop,
                  const std::function<void(const std::string&)>& take, const std::function<void()>& beforeRead = {});

}  // namespace lnmap::files
