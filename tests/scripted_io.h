// A scripted standard input and a recording standard output for driving the
// engine in memory: each read takes the next step of a script, each write is
// recorded with its bytes, and the work block can be refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "translate.h"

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

    // What happened.
    std::vector<std::uint32_t> readSizes;  // size asked by every read call
    std::vector<std::string> written;      // bytes taken by every successful write
    int writeCalls = 0;
    std::string calls;  // 'r' for every read call, 'w' for every write call, in order
    int binaryModeCalls = 0;
    int allocations = 0;
    std::vector<unsigned char> block;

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

// Sets the two line ends and runs one translation over io with `run`: the
// filter's own runTranslation unless a test asks for the model.
int translateWith(ScriptedIo& io, LineEnd from, LineEnd to, int (*run)() = runTranslation);

}  // namespace lnmap::testing
