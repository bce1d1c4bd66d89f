// Converting the files found, several at once.
#pragma once

#include <atomic>
#include <vector>

#include "files/report.h"
#include "files/settings.h"
#include "files/walk.h"

namespace lnmap::files {

// Converts the targets with settings.jobs jobs (0: one per processor this
// process may use), telling report what becomes of each and drawing its
// progress line. Once stop is nonzero, files not yet renamed are left.
void convertTargets(const Settings& settings, const std::vector<Target>& targets, Report& report,
                    const std::atomic<int>& stop);

// The processors this process may run on.
unsigned usableProcessors();

}  // namespace lnmap::files
