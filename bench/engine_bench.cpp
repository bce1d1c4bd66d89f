// The translation run in memory, per conversion: input from a buffer, output
// counted and dropped, no system calls. Shows the engine's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bulk.h"
#include "corpus.h"
#include "platform.h"
#include "translate.h"

namespace {

using namespace lnmap;

std::string source;
std::size_t sourceAt;
std::vector<unsigned char> block;

std::int32_t readMemory(unsigned char* into, std::uint32_t size) {
    std::size_t n = std::min<std::size_t>(size, source.size() - sourceAt);
    std::memcpy(into, source.data() + sourceAt, n);
    sourceAt += n;
    return static_cast<std::int32_t>(n);
}
std::int32_t dropOutput(const unsigned char*, std::uint32_t size) { return static_cast<std::int32_t>(size); }
void noBinaryMode() {}
unsigned char* staticBlock(std::uint32_t size) {
    block.resize(size);
    return block.data();
}
const Platform memoryPlatform = {readMemory, dropOutput, noBinaryMode, staticBlock};

constexpr LineEnd kEnds[] = {{{0x0D, 0}, 1}, {{0x0D, 0x0A}, 2}, {{0x0A, 0}, 1}};
const char* const kNames[] = {"mac", "dos", "unix"};

// About 4 MiB of the benchmark text.
std::string makeText(const LineEnd& end) {
    bench::CorpusLines lines(
        std::string(reinterpret_cast<const char*>(end.bytes), static_cast<std::size_t>(end.length)));
    std::string text;
    while (text.size() < (4u << 20)) lines.appendLine(text);
    return text;
}

void translate(benchmark::State& state) {
    const LineEnd& from = kEnds[state.range(0)];
    const LineEnd& to = kEnds[state.range(1)];
    const auto level = static_cast<KernelLevel>(state.range(2));
    if (!levelOffered(level)) {
        state.SkipWithError("level not offered by this machine");
        return;
    }
    capLevel(level);
    source = makeText(from);
    usePlatform(&memoryPlatform);
    for (auto _ : state) {
        sourceAt = 0;
        TranslationRun run(from, to);
        benchmark::DoNotOptimize(run.runTranslation());
    }
    usePlatform(nullptr);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
    state.SetLabel(std::string(kNames[state.range(0)]) + " -> " + kNames[state.range(1)] + ", " + levelName(level));
}

// Every level of the list by its place, best first; none (no block kernel)
// only where asked for.
std::vector<std::int64_t> levelNumbers(bool withNone) {
    std::vector<std::int64_t> numbers;
    for (KernelLevel level : kLevels) {
        if (withNone || level != KernelLevel::none) numbers.insert(numbers.begin(), static_cast<std::int64_t>(level));
    }
    return numbers;
}

BENCHMARK(translate)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, levelNumbers(true)})->Unit(benchmark::kMillisecond);

// The block kernel alone, as the filter drives it: the next half of the
// 4 MiB text copied into the input half (as a read would; the copy is timed
// too, the same for every conversion), then the kernel over it into the
// output half, called again wherever it stops (a full output half starts
// over, a byte it leaves is stepped over). Fresh text each pass, so that
// branches on the data cannot be learnt from one pass to the next.
void blockKernel(benchmark::State& state) {
    const LineEnd& from = kEnds[state.range(0)];
    const LineEnd& to = kEnds[state.range(1)];
    const auto level = static_cast<KernelLevel>(state.range(2));
    capLevel(level);
    BulkKernel kernel = levelOffered(level) ? chooseBulkKernel(conversionBetween(from, to)) : nullptr;
    if (kernel == nullptr) {
        state.SkipWithError("level not offered by this machine");
        return;
    }
    constexpr std::ptrdiff_t kHalf = 32000;
    const std::string text = makeText(from);
    const std::ptrdiff_t halves = static_cast<std::ptrdiff_t>(text.size()) / kHalf;
    std::vector<unsigned char> work(2 * kHalf);
    const unsigned char* const inEnd = work.data() + kHalf;
    unsigned char* const outStart = work.data() + kHalf;
    std::ptrdiff_t next = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), text.data() + kHalf * next, kHalf);
        next = next + 1 == halves ? 0 : next + 1;
        BulkRun run{work.data(), outStart};
        while (run.in < inEnd) {
            const unsigned char* before = run.in;
            kernel(run, inEnd, outStart + kHalf);
            if (run.in == before) ++run.in;
            if (outStart + kHalf - run.out < 100) run.out = outStart;
        }
        benchmark::DoNotOptimize(run);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kHalf);
    state.SetLabel(std::string(kNames[state.range(0)]) + " -> " + kNames[state.range(1)] + ", kernel, " +
                   levelName(level));
}

BENCHMARK(blockKernel)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, levelNumbers(false)})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
