// Finding the files and converting them, several at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>

#include "files/gitattributes.h"
#include "files/report.h"
#include "files/settings.h"

namespace lnmap::files {

// How the descriptors this process may open are shared: the most held open
// on folders while not in use, the most replaced originals waiting for the
// closing threads, and the most files in a job's batch (each holding its
// original and, in batches, its temporary file open).
struct DescriptorBudget {
    std::size_t folders;
    std::size_t closing;
    std::size_t batchFiles;
};
// The budget under a limit of open descriptors (0: none).
DescriptorBudget budgetFor(const Settings& settings, unsigned jobs, std::size_t limit);

// The signals that stop a run: caught by the program, kept from the jobs.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Finds the files the settings name and converts them with settings.jobs
// jobs (0: one per processor this process may use) as they are found,
// telling report what becomes of each and drawing its progress line. Once
// stop is nonzero, files not yet renamed are left. The calling thread walks;
// the jobs' threads take no signals, so that a signal interrupts the walk's
// waits. With settings.gitattributes, git (started) gives each file's rule.
void convertFiles(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes* git = nullptr);

// The processors this process may run on.
unsigned usableProcessors();

}  // namespace lnmap::files
