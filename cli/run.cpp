/*
 * Adapts the platform's read and write calls to ByteIo, whose context stays null and unused, and
 * runs one translation over a block taken from the same platform.
 */
#include "cli/run.h"

#include "cli/platform.h"

namespace lnmap {

namespace {

std::int32_t readStandardInput(void*, unsigned char* into, std::uint32_t size) {
    return platform().readInput(into, size);
}

std::int32_t writeStandardOutput(void*, const unsigned char* from, std::uint32_t size) {
    return platform().writeOutput(from, size);
}

}  // namespace

ByteIo standardStreams() { return {readStandardInput, writeStandardOutput, nullptr}; }

int runTranslation(TranslationRun& run) {
    const Platform& os = platform();
    os.setBinaryMode();
    unsigned char* block = os.allocateBlock(run.workBlockSize);
    // Returning here keeps a null block from ever reaching translateWithBlock.
    if (block == nullptr) return kStatusNoMemory;
    return run.translateWithBlock(block, run.workBlockSize) ? kStatusDone : kStatusFailed;
}

}  // namespace lnmap
