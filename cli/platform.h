// The operating system as the engine sees it: a raw read from standard input,
// a raw write to standard output, the binary-mode switch and the one allocation.
// Tests swap in their own functions to script reads and record writes.
#pragma once

#include <cstdint>

namespace lnmap {

struct Platform {
    // Reads up to size bytes from standard input. Returns the number read
    // (0 at end of input) or the negated error number of a failure.
    std::int32_t (*readInput)(unsigned char* into, std::uint32_t size);
    // Writes up to size bytes to standard output. Returns the number written
    // (0 where it took nothing: the writer counts that as a failure) or the
    // negated error number of a failure.
    std::int32_t (*writeOutput)(const unsigned char* from, std::uint32_t size);
    // Makes sure no text-mode layer changes the bytes of either stream.
    void (*setBinaryMode)();
    // The one working allocation; nullptr when refused. Never freed.
    unsigned char* (*allocateBlock)(std::uint32_t size);
};

// The operating system's own functions.
const Platform& systemPlatform();

// The systems' allocateBlock: malloc, the block kept where the process can
// reach it until it ends (a run that owned it is gone by then).
unsigned char* allocateKeptBlock(std::uint32_t size);

// The functions the engine uses: the system's unless a test installed others.
const Platform& platform();
// Installs other functions; nullptr goes back to the system's.
void usePlatform(const Platform* replacement);

}  // namespace lnmap
