// Whole blocks of input translated at once, for the stretches where no NUL
// byte and no full output half can interrupt: there the result of the
// byte-at-a-time rules is a pure function of the bytes, so a block can be
// rewritten without a branch per byte. One kernel set per processor family,
// one contract, one place that chooses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_calls.h"
#include "engine/kernels/copy_run.h"
#include "engine/kernels/levels.h"
#include "engine/line_ends.h"

namespace lnmap {

// Whether this build and processor offer the level (none always is).
bool levelOffered(KernelLevel level);
// The best level this build and processor offer.
KernelLevel bestLevel();
// Caps the level used from now on (tests compare the levels with each
// other); returns the cap it replaces.
KernelLevel capLevel(KernelLevel level);
// The best offered level at or below the cap.
KernelLevel chosenLevel();
const char* levelName(KernelLevel level);

// The translation run's kernel for a conversion at the chosen level, or
// nullptr at none.
BulkKernel chooseTranslationKernel(Conversion c);
// The block converter's kernel at the chosen level for a source set (of
// LineEndKind) and a target that rewrite something, or nullptr at none.
BulkKernel chooseConverterKernel(unsigned sources, LineEnd target);
// The run copier of the chosen level.
RunCopier chooseRunCopier();
// The UTF-16 block kernel at the chosen level, or nullptr at none.
Units16Kernel chooseUnits16Kernel();
// The trailing blanks' finder at the chosen level (one byte at a time at
// none).
BlankFinder chooseBlankFinder();
// The UTF-16 trailing blanks' finder at the chosen level (one unit at a
// time at none).
Blank16Finder chooseBlank16Finder();

// Blocks that this thread's kernels took by their slow path, where a block
// holds more line ends than the common path takes without a branch on where
// they are; and the input bytes that this thread's filter runs and block
// converters had their kernels take. Counted for tests and fuzz campaigns,
// which bound and attribute them by what a thread's run adds; nothing else
// reads them.
inline thread_local std::uint64_t slowBlocksInThread = 0;
inline thread_local std::uint64_t kernelBytesInThread = 0;
// The bytes this thread's blank finders passed over by whole blocks.
inline thread_local std::uint64_t blankBlockBytesInThread = 0;

}  // namespace lnmap
