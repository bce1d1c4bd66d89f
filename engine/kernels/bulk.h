// Whole blocks of input translated at once, for the stretches where no NUL
// byte and no full output half can interrupt: there the result of the
// byte-at-a-time rules is a pure function of the bytes, so a block can be
// rewritten without a branch per byte. One kernel set per processor family
// (portable 64-bit words, x86 AVX2 and AVX-512, ARM NEON), one contract.
#pragma once

#include <cstddef>

#include "translate.h"

namespace lnmap {

struct BulkRun {
    const unsigned char* in;  // next input byte
    unsigned char* out;       // next output byte
};

// Advances run over whole blocks while it may load and store within inEnd
// and outEnd, and stops before a NUL byte (at the latest before the block that
// holds it). Bytes stored past the returned output position are scratch. A
// source line end is never split: the bytes taken end with a whole one or none
// of it.
using BulkKernel = void (*)(BulkRun& run, const unsigned char* inEnd, unsigned char* outEnd);

// Ordered by preference. kNone uses no block kernel at all (runs of ordinary
// bytes only); kWords is the portable kernel set, there on every machine.
enum class VectorLevel { kNone, kWords, kNeon, kAvx2, kAvx512 };

// Whether this build and processor offer the level.
bool levelOffered(VectorLevel level);
// The best level this build and processor offer.
VectorLevel bestVectorLevel();
// Caps the level used from now on (tests compare the levels with each other).
void capVectorLevel(VectorLevel level);
// The best offered level at or below the cap.
VectorLevel vectorLevel();
const char* vectorLevelName(VectorLevel level);

// Every level, best first.
inline constexpr VectorLevel kAllLevels[] = {VectorLevel::kAvx512, VectorLevel::kAvx2, VectorLevel::kNeon,
                                             VectorLevel::kWords, VectorLevel::kNone};

// The kernel for a conversion at the current level, or nullptr at kNone.
BulkKernel chooseBulkKernel(const LineEnd& from, const LineEnd& to);

}  // namespace lnmap
