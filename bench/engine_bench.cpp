// The translation run in memory, per conversion: input from a buffer, output
// counted and dropped, no system calls. Shows the engine's own cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "cli/platform.h"
#include "cli/run.h"
#include "engine/kernels/bulk.h"
#include "engine/line_end_converter.h"
#include "engine/trailing_blanks.h"
#include "engine/translate.h"
#include "engine/utf16_line_ends.h"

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
        TranslationRun run(from, to, standardStreams());
        benchmark::DoNotOptimize(runTranslation(run));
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
    BulkKernel kernel = levelOffered(level) ? chooseTranslationKernel(conversionBetween(from, to)) : nullptr;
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

// The block converter of line ends as files hold them, beside the filter's
// block kernel of the nearest shape and memcpy, over the same 4 MiB of text
// in spans of the size lnmap-files feeds it (half its 512 KiB output block).
// Text: the corpus with the kernel's source line end, or mixed lines (a
// third of each kind). Compare with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true, which alternates them.
struct PairRuleRow {
    const char* name;
    unsigned sources;
    LineEnd target;
    int kernelFrom, kernelTo;  // the filter's conversion of the nearest shape, as kEnds places
};
const PairRuleRow kPairRuleRows[] = {
    {"any -> unix", kAnyLineEnd, kLfLineEnd, 1, 2},  {"any -> mac", kAnyLineEnd, kCrLineEnd, 1, 0},
    {"any -> dos", kAnyLineEnd, kCrLfLineEnd, 2, 1}, {"dos -> unix", kCrLfPair, kLfLineEnd, 1, 2},
    {"dos -> mac", kCrLfPair, kCrLineEnd, 1, 0},     {"unix -> dos", kLoneLf, kCrLfLineEnd, 2, 1},
    {"mac -> dos", kLoneCr, kCrLfLineEnd, 0, 1},     {"mac -> unix", kLoneCr, kLfLineEnd, 0, 2},
    {"unix -> mac", kLoneLf, kCrLineEnd, 2, 0},
};

std::string makeMixedText() {
    bench::CorpusLines lines[] = {bench::CorpusLines("\r\n"), bench::CorpusLines("\n"), bench::CorpusLines("\r")};
    std::string text;
    for (unsigned i = 0; text.size() < (4u << 20); ++i) lines[i % 3].appendLine(text);
    return text;
}

void pairRule(benchmark::State& state) {
    const PairRuleRow& row = kPairRuleRows[state.range(0)];
    const bool mixed = state.range(1) == 1;
    const auto level = static_cast<KernelLevel>(state.range(2));
    const auto what = state.range(3);  // 0 the converter, 1 the filter's kernel, 2 memcpy
    if (!levelOffered(level)) {
        state.SkipWithError("level not offered by this machine");
        return;
    }
    capLevel(level);
    const std::string text = mixed ? makeMixedText() : makeText(kEnds[row.kernelFrom]);
    constexpr std::size_t kSpan = ((1u << 19) - 2) / 2;
    std::vector<unsigned char> out(LineEndConverter::outputRoom(kSpan));
    const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
    const BulkKernel kernel = chooseTranslationKernel(conversionBetween(kEnds[row.kernelFrom], kEnds[row.kernelTo]));
    if (what == 1 && kernel == nullptr) {
        state.SkipWithError("no block kernel at this level");
        return;
    }
    LineEndConverter converter(row.sources, row.target);
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kSpan) {
            const std::size_t n = std::min(kSpan, text.size() - at);
            if (what == 0) {
                benchmark::DoNotOptimize(converter.convert(in + at, n, out.data()));
            } else if (what == 1) {
                BulkRun run{in + at, out.data()};
                while (run.in < in + at + n) {
                    const unsigned char* before = run.in;
                    kernel(run, in + at + n, out.data() + out.size());
                    if (run.in == before) *run.out++ = *run.in++;
                }
                benchmark::DoNotOptimize(run);
            } else {
                std::memcpy(out.data(), in + at, n);
            }
            benchmark::ClobberMemory();
        }
        if (what == 0) benchmark::DoNotOptimize(converter.finish(out.data()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    const char* const whats[] = {"converter", "filter kernel", "memcpy"};
    state.SetLabel(std::string(row.name) + (mixed ? ", mixed, " : ", corpus, ") + whats[what] + ", " +
                   levelName(level));
}

BENCHMARK(pairRule)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}, levelNumbers(false), {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The UTF-16 converter beside the block converter, over the same number of
// bytes: 4 MiB of the same text, its characters widened to UTF-16LE units
// (so half as many line ends a byte), in spans of the size lnmap-files
// feeds it.
void utf16(benchmark::State& state) {
    const PairRuleRow& row = kPairRuleRows[state.range(0)];
    const bool mixed = state.range(1) == 1;
    const auto level = static_cast<KernelLevel>(state.range(2));
    const bool units = state.range(3) == 0;  // 0 the UTF-16 converter, 1 the block converter
    if (!levelOffered(level)) {
        state.SkipWithError("level not offered by this machine");
        return;
    }
    capLevel(level);
    const std::string bytes = mixed ? makeMixedText() : makeText(kEnds[row.kernelFrom]);
    std::string text;
    if (units) {
        for (std::size_t i = 0; text.size() < bytes.size(); ++i) {
            text += bytes[i];
            text += '\0';
        }
    } else {
        text = bytes;
    }
    constexpr std::size_t kSpan = ((1u << 19) - 8) / 2;
    std::vector<unsigned char> out(Utf16LineEndConverter::outputRoom(kSpan));
    const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
    Utf16LineEndConverter converter16(row.sources, row.target, ByteOrder::little);
    LineEndConverter converter(row.sources, row.target);
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kSpan) {
            const std::size_t n = std::min(kSpan, text.size() - at);
            if (units) {
                benchmark::DoNotOptimize(converter16.convert(in + at, n, out.data()));
            } else {
                benchmark::DoNotOptimize(converter.convert(in + at, n, out.data()));
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(units ? converter16.finish(out.data()) : converter.finish(out.data()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(std::string(row.name) + (mixed ? ", mixed, " : ", corpus, ") +
                   (units ? "UTF-16 converter, " : "block converter, ") + levelName(level));
}

BENCHMARK(utf16)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}, levelNumbers(false), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Trailing blanks' finder beside the converter it follows in lnmap-files
// (any -> unix), over the same 4 MiB in the same spans: the converter alone,
// the finder alone over its output, and both (what converting with
// --trailing-whitespace=remove costs the engine). Text: the corpus, or the
// corpus with a space before every tenth line end; in bytes (the block
// converter and the byte finder) or as UTF-16LE of the same bytes (the
// UTF-16 converter and the unit finder).
void blanks(benchmark::State& state) {
    const auto level = static_cast<KernelLevel>(state.range(0));
    const bool spaced = state.range(1) == 1;
    const auto what = state.range(2);  // 0 the converter, 1 the finder, 2 both
    const bool units = state.range(3) == 1;
    if (!levelOffered(level)) {
        state.SkipWithError("level not offered by this machine");
        return;
    }
    capLevel(level);
    std::string text = makeText(kEnds[1]);
    if (spaced) {
        std::string withBlanks;
        unsigned line = 0;
        for (char c : text) {
            if (c == '\r' && ++line % 10 == 0) withBlanks += ' ';
            withBlanks += c;
        }
        text = withBlanks;
    }
    if (units) {
        std::string wide;
        for (std::size_t i = 0; wide.size() < text.size(); ++i) {
            wide += text[i];
            wide += '\0';
        }
        text = wide;
    }
    // A span of whole units in UTF-16.
    const std::size_t span = units ? ((1u << 19) - 8) / 2 : ((1u << 19) - 2) / 2;
    std::vector<unsigned char> out(Utf16LineEndConverter::outputRoom(span));
    const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
    const BlankFinder find = chooseBlankFinder();
    const Blank16Finder find16 = chooseBlank16Finder();
    const Blank16Units lanes = blank16Units(ByteOrder::little);
    LineEndConverter converter(kAnyLineEnd, kLfLineEnd);
    Utf16LineEndConverter converter16(kAnyLineEnd, kLfLineEnd, ByteOrder::little);
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += span) {
            const std::size_t n = std::min(span, text.size() - at);
            const unsigned char* from = in + at;
            std::size_t made = n;
            if (what != 1) {
                made = units ? converter16.convert(in + at, n, out.data()) : converter.convert(in + at, n, out.data());
                from = out.data();
            }
            if (what != 0) {
                std::size_t hits = 0;
                const unsigned char* const end = from + made;
                if (units) {
                    for (const unsigned char* p = from; (p = find16(p, end, lanes)) != end; p += 2) ++hits;
                } else {
                    for (const unsigned char* p = from; (p = find(p, end)) != end; ++p) ++hits;
                }
                benchmark::DoNotOptimize(hits);
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    const char* const whats[] = {"converter", "blank finder", "converter + finder"};
    state.SetLabel(std::string(units ? "UTF-16 " : "") + whats[what] +
                   (spaced ? ", blanks on a tenth of lines, " : ", corpus, ") + levelName(level));
}

BENCHMARK(blanks)->ArgsProduct({levelNumbers(false), {0, 1}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
