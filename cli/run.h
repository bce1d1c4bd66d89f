// The filter as a program: the standard streams as the
// platform gives them, and the run over them.
#pragma once

#include "cli/exit_status.h"
#include "engine/translate.h"

namespace lnmap {

// Standard input and output, through the platform's functions.
ByteIo standardStreams();

// The filter's run: switches the standard streams to binary, takes the work
// block from the platform, translates. Returns the exit status: done, no
// memory for the work block, or a stream failed (see streamErrors).
int runTranslation(TranslationRun& run);

}  // namespace lnmap
