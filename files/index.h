// --index --check: the blobs git has staged judged by git's own rule, not
// the files on disk. Each staged file's .gitattributes (as staged) says
// whether it is text; a text blob holds LF line ends, as git add stores
// them. Entries are listed by `git ls-files -s`, blobs read by `git cat-file
// --batch`, attributes asked of `git check-attr --cached`: never a reader of
// the index of ours.
#pragma once

#include <atomic>

#include "files/report/report.h"
#include "files/rules/gitattributes.h"
#include "files/settings.h"

namespace lnmap::files {

// Judges the staged blobs of the operands (their folders' whole, with -r)
// by the attributes git (started staged) gives them; tells report.
void checkIndex(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git);

}  // namespace lnmap::files
