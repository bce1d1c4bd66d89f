// Whole blocks of input translated with vector instructions, for the stretches
// where no NUL byte and no full output half can interrupt: there the result of
// the byte-at-a-time rules is a pure function of the bytes, so a block of 32
// or 64 bytes can be rewritten at once without a branch per line.
#pragma once

#include <cstddef>

#include "translate.h"

namespace lnmap {

struct BulkRun {
    const unsigned char* in;  // next input byte
    unsigned char* out;       // next output byte
};

// Advances run over whole blocks while it may load and store
// within inEnd and outEnd, and stops before a block that holds a NUL byte.
// Bytes stored past the returned output position are scratch. A source line
// end is never split: the bytes taken end with a whole one or none of it.
using BulkKernel = void (*)(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd);

// Ordered: each level may use the kernels of those below it.
enum class VectorLevel { kNone, kAvx2, kAvx512 };

// The best level this build and processor offer.
VectorLevel bestVectorLevel();
// Caps the level used from now on (tests compare the levels with each other).
void capVectorLevel(VectorLevel level);
VectorLevel vectorLevel();
const char* vectorLevelName(VectorLevel level);

// The kernel for a conversion at the current level, or nullptr where there is none.
BulkKernel chooseBulkKernel(const LineEnd& from, const LineEnd& to);

}  // namespace lnmap
