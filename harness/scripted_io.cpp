/*
 * Stands in for the operating system by answering the engine's platform calls from a script and
 * recording them in a ScriptedIo. The platform functions carry no context argument, so they find
 * the script and their place in it through shared variables here. Installing an io resets those
 * places, and only one can be active at a time.
 */
#include "harness/scripted_io.h"

#include <cstring>

namespace lnmap::testing {

namespace {

ScriptedIo* active = nullptr;
std::size_t nextRead = 0;
std::size_t nextWrite = 0;

std::int32_t scriptedRead(unsigned char* into, std::uint32_t size) {
    active->readSizes.push_back(size);
    active->calls += 'r';
    if (nextRead >= active->reads.size()) return 0;
    // The step is used up whatever happens next, so bytes beyond the size asked for are dropped: a
    // ten-byte step met by a read of four delivers four.
    const ReadStep& step = active->reads[nextRead++];
    if (step.error != 0) return -step.error;
    std::size_t n = std::min<std::size_t>(step.bytes.size(), size);
    std::memcpy(into, step.bytes.data(), n);
    return static_cast<std::int32_t>(n);
}

std::int32_t recordedWrite(const unsigned char* from, std::uint32_t size) {
    // Logged before the outcome is known, so a failed write appears in calls but adds nothing to
    // written.
    active->calls += 'w';
    std::uint32_t take = size;
    if (nextWrite < active->writes.size()) {
        const WriteStep& step = active->writes[nextWrite++];
        if (step.error != 0) return -step.error;
        if (step.limit >= 0 && static_cast<std::uint32_t>(step.limit) < size)
            take = static_cast<std::uint32_t>(step.limit);
    }
    active->written.emplace_back(reinterpret_cast<const char*>(from), take);
    return static_cast<std::int32_t>(take);
}

void countBinaryMode() { ++active->binaryModeCalls; }

unsigned char* scriptedAllocate(std::uint32_t size) {
    ++active->allocations;
    if (active->refuseAllocation) return nullptr;
    active->block.assign(size, 0xEE);
    return active->block.data();
}

const Platform scriptedPlatform = {scriptedRead, recordedWrite, countBinaryMode, scriptedAllocate};

}  // namespace

std::vector<ReadStep> inChunks(const std::string& input, std::size_t size) {
    std::vector<ReadStep> steps;
    // size must not be zero, or the loop would never advance. Five bytes with size 2 give reads of
    // 2, 2 and 1; empty input gives no steps.
    for (std::size_t at = 0; at < input.size(); at += size) steps.push_back({input.substr(at, size)});
    return steps;
}

std::string ScriptedIo::output() const {
    std::string all;
    for (const std::string& w : written) all += w;
    return all;
}

UseScriptedIo::UseScriptedIo(ScriptedIo& io) {
    active = &io;
    nextRead = 0;
    nextWrite = 0;
    usePlatform(&scriptedPlatform);
}

UseScriptedIo::~UseScriptedIo() {
    usePlatform(nullptr);
    active = nullptr;
}

int translateWith(ScriptedIo& io, LineEnd from, LineEnd to, Translator run) {
    // Declared before the translation, so the platform stays installed until the translation is
    // destroyed.
    UseScriptedIo installed(io);
    TranslationRun translation(from, to, standardStreams());
    translation.workBlockSize = io.blockSize;
    // The thread's counters keep growing from run to run, so the run's own share is the
    // difference.
    const std::uint64_t slowBefore = slowBlocksInThread, bytesBefore = kernelBytesInThread;
    const int status = run(translation);
    io.errors = translation.streams.streamErrors();
    io.slowBlocks = slowBlocksInThread - slowBefore;
    io.kernelBytes = kernelBytesInThread - bytesBefore;
    return status;
}

}  // namespace lnmap::testing
