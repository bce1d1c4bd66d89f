// lnmap-files' command line.
#pragma once

#include "files/vocabulary/settings.h"

namespace lnmap::files {

inline constexpr int kGoOn = -1;

// Reads the command line into settings. Returns kGoOn, or the status to exit
// with once help or the version was shown (0) or the line was refused (2,
// after a message).
int parseCommandLine(int argc, char** argv, Settings& settings);

}  // namespace lnmap::files
