// The filter as a program: its exit statuses, the standard streams as the
// platform gives them, and the run over them.
#pragma once

#include "engine/translate.h"

namespace lnmap {

// Exit statuses of the filter.
enum ExitStatus : int {
    kStatusDone = 0,
    kStatusBadParameters = 2,
    kStatusNoMemory = 3,
    kStatusStreamFailed = 4,
};

// Standard input and output, through the platform's functions.
ByteIo standardStreams();

// The filter's run: switches the standard streams to binary, takes the work
// block from the platform, translates. Returns the exit status: done, no
// memory for the work block, or a stream failed (see streamErrors).
int runTranslation(TranslationRun& run);

}  // namespace lnmap
