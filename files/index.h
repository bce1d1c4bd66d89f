// --index: the blobs git has staged, judged by git's own rule (--check) or
// renormalized and staged (index/), then the working copies that held the
// old blobs converted as git's checkout of the new ones gives them.
#pragma once

#include <atomic>

#include "files/git/gitattributes.h"
#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// Judges the staged blobs of the operands (their folders' whole, with -r)
// by the attributes git (started staged) gives them; tells report.
void checkIndex(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes& git);

}  // namespace lnmap::files
