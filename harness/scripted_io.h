// A scripted standard input and a recording standard output for driving the
// engine in memory: each read takes the next step of a script, each write is
// recorded with its bytes, and the work block can be refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/platform.h"
#include "cli/run.h"
#include "engine/translate.h"

namespace lnmap::testing {

// One read: the bytes it delivers, or the error it fails with.
struct ReadStep {
    std::string bytes;
    int error = 0;
};

// One write: accept at most `limit` bytes (negative: all), or fail with `error`.
struct WriteStep {
    std::int32_t limit = -1;
    int error = 0;
};

// The input cut into reads of at most `size` bytes each.
std::vector<ReadStep> inChunks(const std::string& input, std::size_t size);

struct ScriptedIo {
    std::vector<ReadStep> reads;    // after the last step, reads deliver end of input
    std::vector<WriteStep> writes;  // after the last step, writes take everything
    bool refuseAllocation = false;
    std::uint32_t blockSize = kWorkBlockSize;  // the size the run allocates

    // What happened.
    std::vector<std::uint32_t> readSizes;  // size asked by every read call
    std::vector<std::string> written;      // bytes taken by every successful write
    std::string calls;                     // 'r' for every read call, 'w' for every write call, in order
    int binaryModeCalls = 0;
    int allocations = 0;
    std::vector<unsigned char> block;
    StreamErrors errors{};         // the run's stream errors at its end
    std::uint64_t slowBlocks = 0;  // what the run added to its thread's kernel counters
    std::uint64_t kernelBytes = 0;

    std::string output() const;
};

// Installs io as the platform for its lifetime.
class UseScriptedIo {
public:
    explicit UseScriptedIo(ScriptedIo& io);
    ~UseScriptedIo();
    UseScriptedIo(const UseScriptedIo&) = delete;
    UseScriptedIo& operator=(const UseScriptedIo&) = delete;
};

inline constexpr LineEnd kMac = {{0x0D, 0}, 1};
inline constexpr LineEnd kDos = {{0x0D, 0x0A}, 2};
inline constexpr LineEnd kUnix = {{0x0A, 0}, 1};

// A whole run over the platform: the filter's own, or the model.
using Translator = int (*)(TranslationRun& run);
inline int filterTranslation(TranslationRun& run) { return runTranslation(run); }

// Runs one translation between the two line ends over io with `run`: the
// filter's own unless a test asks for the model.
int translateWith(ScriptedIo& io, LineEnd from, LineEnd to, Translator run = filterTranslation);

}  // namespace lnmap::testing
