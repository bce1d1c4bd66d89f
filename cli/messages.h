// Everything the program says; all of it goes to standard error.
#pragma once

#include "engine/byte_streams.h"

namespace lnmap {

void printBanner();
void printUsage();
void printParameterError();
// One line for each stream that failed, with the system's reason.
void printStreamErrors(StreamErrors errors);

}  // namespace lnmap
