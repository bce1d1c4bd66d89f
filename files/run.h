// Finding the files and converting them, several at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>

#include "files/git/gitattributes.h"
#include "files/report/report.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// The signals that stop a run: caught by the program, kept from the jobs.
// (On Windows, Ctrl-C and Ctrl-Break stop it as SIGINT and SIGBREAK.)
#ifndef _WIN32
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
#endif

// Finds the files the settings name and converts them with settings.jobs
// jobs (0: one per processor this process may use) as they are found,
// telling report what becomes of each and drawing its progress line. Once
// stop is nonzero, files not yet renamed are left. The calling thread walks;
// the jobs' threads take no signals, so that a signal interrupts the walk's
// waits. With settings.gitattributes, git (started) gives each file's rule.
void convertFiles(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes* git = nullptr);
// The jobs a run of these settings asks for: -j, else one a processor.
unsigned jobsFor(const Settings& settings);

}  // namespace lnmap::files
