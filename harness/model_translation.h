// The translation run written the plain way, one byte at a time through
// nextByte, peekByte and a 256-byte line buffer. The filter's own run must be
// indistinguishable from it: same output, same reads and writes.
#pragma once

#include "engine/translate.h"

namespace lnmap::testing {

int runModelTranslation(TranslationRun& run);

}  // namespace lnmap::testing
