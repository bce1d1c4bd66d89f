// Translation results through the scripted source and recording sink: the
// bytes that come out, and the pattern of reads and writes that moves them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/byte_streams.h"
#include "harness/model_translation.h"
#include "harness/scripted_io.h"

namespace lnmap::testing {
namespace {

using namespace std::string_literals;

// Takes length bytes, so the unused second byte of a one-byte line end stays out: kMac gives a
// single CR.
std::string bytesOf(LineEnd e) {
    return std::string(reinterpret_cast<const char*>(e.bytes), static_cast<std::size_t>(e.length));
}

struct Case {
    const char* name;
    LineEnd from;
    LineEnd to;
    std::string input;
    std::string expected;
};

std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

std::vector<Case> translationCases() {
    const std::string example = "a\rb\nc\r\nd";
    std::vector<Case> cases;
    for (LineEnd t : {kMac, kDos, kUnix}) {
        std::string T = bytesOf(t);
        // The sample holds a lone CR, a lone LF and a pair. From mac the CR of the pair is
        // replaced and its LF stays, hence the LF after the second T.
        cases.push_back({"example from mac", kMac, t, example, "a" + T + "b\nc" + T + "\nd"});
        cases.push_back({"example from unix", kUnix, t, example, "a\rb" + T + "c\r" + T + "d"});
        cases.push_back({"example from dos", kDos, t, example, "a\rb\nc" + T + "d"});
    }
    // The s suffix matters: a string built from the plain literal would stop at the first NUL and
    // hold only the x. The CR, NUL, LF in the middle leaves a CR LF once the NUL is dropped.
    const std::string mixed = "x\0\r\n\r\0\n\r\r\n\0\n\n\r"s;
    const std::string mixedLessNul = "x\r\n\r\n\r\r\n\n\n\r"s;
    cases.push_back({"mac to mac drops only NUL", kMac, kMac, mixed, mixedLessNul});
    cases.push_back({"dos to dos drops only NUL", kDos, kDos, mixed, mixedLessNul});
    cases.push_back({"unix to unix drops only NUL", kUnix, kUnix, mixed, mixedLessNul});
    cases.push_back({"unix to dos doubles the CR of a pair", kUnix, kDos, "\r\n", "\r\r\n"});
    cases.push_back({"mac to dos doubles the LF of a pair", kMac, kDos, "\r\n", "\r\n\n"});
    cases.push_back({"dos to mac keeps a CR before a pair", kDos, kMac, "\r\r\n", "\r\r"});
    cases.push_back({"dos to unix keeps a CR before a pair", kDos, kUnix, "\r\r\n", "\r\n"});
    cases.push_back({"dos to unix, two lines", kDos, kUnix, "a\r\nb\r\n", "a\nb\n"});
    // The NUL keeps the CR and the LF from matching and is then dropped itself, so the output
    // holds a pair that was never translated; a match would have given a lone LF.
    cases.push_back({"a NUL splits a pair", kDos, kUnix, "\r\0\n"s, "\r\n"});
    cases.push_back({"lone CR at the end", kDos, kUnix, "x\r", "x\r"});
    cases.push_back({"lone LF with source dos", kDos, kMac, "\nx\n", "\nx\n"});
    cases.push_back({"only NUL bytes", kDos, kUnix, "\0\0\0\0"s, ""});
    cases.push_back({"empty input", kUnix, kDos, "", ""});
    {
        // Expects 255 of each 256 bytes: NUL is gone and LF has become CR. The input holds the run
        // twice, so translation must also go on after the NUL that opens the second copy.
        std::string expected;
        for (char c : allBytes())
            if (c == '\n')
                expected += '\r';
            else if (c != '\0')
                expected += c;
        cases.push_back({"every byte value, unix to mac", kUnix, kMac, allBytes() + allBytes(), expected + expected});
    }
    {
        std::string line(1000, 'q');
        for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>(0x80 + i % 0x80);
        cases.push_back({"a 1000-byte line with no line end", kDos, kUnix, line, line});
        // These lengths sit at the edge of the model's line buffer, which it empties at 255 bytes.
        // A 255-byte line is handed over before its line end arrives, which then hands over an
        // empty line; of 256 bytes, the last starts the buffer afresh.
        std::string exact(255, 'w');
        cases.push_back({"a 255-byte line", kDos, kUnix, exact + "\r\n" + exact + "\r\n", exact + "\n" + exact + "\n"});
        cases.push_back({"a 256-byte line", kMac, kDos, exact + "w\r", exact + "w\r\n"});
    }
    return cases;
}

// Every case under three schedules of reads: all at once, one byte per read,
// and seven bytes per read; the output must not depend on how input arrives.
// The byte-at-a-time model must give the same answers as the filter.
TEST(Translation, OutputForEveryCaseAndSchedule) {
    for (const Case& c : translationCases()) {
        // One byte per read puts every pair across two reads, so the match has to fetch its second
        // byte with a further read.
        for (std::size_t chunk : {std::size_t{32000}, std::size_t{1}, std::size_t{7}}) {
            for (Translator run : {filterTranslation, runModelTranslation}) {
                ScriptedIo io;
                io.reads = inChunks(c.input, chunk);
                EXPECT_EQ(translateWith(io, c.from, c.to, run), 0) << c.name;
                EXPECT_EQ(io.output(), c.expected)
                    << c.name << ", reads of " << chunk << (run == filterTranslation ? "" : ", model");
            }
        }
    }
}

// How reads and writes move the bytes, and what a failure stops: each row's
// whole sequence of read ('r') and write ('w') calls, the size of each write
// taken, the output, the status and the errors told. Every read asks for a
// full half of 32000 bytes, and there is one work block of 64000 bytes.
TEST(Streams, CallSequenceForEachSchedule) {
    // Status 3 means that the work block was refused, 4 that a read or a write failed. calls
    // counts interrupted calls too, while writeSizes lists just the writes that succeeded.
    struct Row {
        const char* name;
        LineEnd from, to;
        std::vector<ReadStep> reads;
        std::vector<WriteStep> writes;
        bool refuseAllocation;
        int status;
        int readError, writeError;
        std::string calls;
        std::vector<std::size_t> writeSizes;
        std::string output;
    };
    const std::string r32k(32000, 'r');
    // The rows expect a full half to wait for a further read before it goes out. With reads of
    // 10000, four bring 40000 bytes and the first write takes 32000; three more make 70000, past
    // 64000, for the second; the eighth finds the end and the last 6000 go out. In the row of
    // short writes, 1000, 30999 and 1 add up to one half of 32000, and the interrupted call
    // between them takes nothing.
    const Row rows[] = {
        {"empty input: one read, no write", kUnix, kDos, {}, {}, false, 0, 0, 0, "r", {}, ""},
        {"reads of 10000: a write per full half, then the rest",
         kDos,
         kUnix,
         inChunks(std::string(70000, 'z'), 10000),
         {},
         false,
         0,
         0,
         0,
         "rrrrwrrrwrw",
         {32000, 32000, 6000},
         std::string(70000, 'z')},
        {"a pair split across reads",
         kDos,
         kUnix,
         {{"ab\r"}, {"\ncd\r"}, {"\r"}, {"\n"}},
         {},
         false,
         0,
         0,
         0,
         "rrrrrw",
         {7},
         "ab\ncd\r\n"},
        {"a CR at the end: the peek costs one more read",
         kDos,
         kUnix,
         {{"x\r"}},
         {},
         false,
         0,
         0,
         0,
         "rrrw",
         {2},
         "x\r"},
        {"an interrupted read is repeated",
         kDos,
         kUnix,
         {{"a\r"}, {"", EINTR}, {"\nb"}},
         {},
         false,
         0,
         0,
         0,
         "rrrrw",
         {3},
         "a\nb"},
        {"a failed read: what came before goes out, nothing more is read",
         kDos,
         kUnix,
         {{r32k}, {"tail\r\n"}, {"", EIO}, {"never read"}},
         {},
         false,
         4,
         EIO,
         0,
         "rrwrw",
         {32000, 5},
         r32k + "tail\n"},
        {"a failed read inside a peek: nothing comes out twice",
         kDos,
         kUnix,
         {{"ab\r"}, {"", EBADF}, {"\n"}},
         {},
         false,
         4,
         EBADF,
         0,
         "rrw",
         {3},
         "ab\r"},
        {"short and interrupted writes go on with the rest",
         kUnix,
         kDos,
         inChunks(std::string(50000, 'k'), 32000),
         {{1000}, {0, EINTR}, {30999}, {1}, {-1}},
         false,
         0,
         0,
         0,
         "rrwwwwrw",
         {1000, 30999, 1, 18000},
         std::string(50000, 'k')},
        {"a failed write stops the run at once",
         kUnix,
         kDos,
         inChunks(std::string(200000, 'y'), 32000),
         {{-1, ENOSPC}},
         false,
         4,
         0,
         ENOSPC,
         "rrw",
         {},
         ""},
        {"a failed final write is told", kUnix, kDos, {{"short\n"}}, {{-1, EPIPE}}, false, 4, 0, EPIPE, "rrw", {}, ""},
        {"a write that takes nothing is a failure", kUnix, kDos, {{"abc"}}, {{0}}, false, 4, 0, EIO, "rrw", {0}, ""},
        {"no work block: status 3, nothing read or written", kUnix, kDos, {{"data\n"}}, {}, true, 3, 0, 0, "", {}, ""},
    };
    for (const Row& row : rows) {
        ScriptedIo io;
        io.reads = row.reads;
        io.writes = row.writes;
        io.refuseAllocation = row.refuseAllocation;
        EXPECT_EQ(translateWith(io, row.from, row.to), row.status) << row.name;
        if (!row.refuseAllocation) {  // without a block the streams are never set up
            EXPECT_EQ(io.errors.read, row.readError) << row.name;
            EXPECT_EQ(io.errors.write, row.writeError) << row.name;
        }
        EXPECT_EQ(io.calls, row.calls) << row.name;
        std::vector<std::size_t> sizes;
        for (const std::string& w : io.written) sizes.push_back(w.size());
        EXPECT_EQ(sizes, row.writeSizes) << row.name;
        EXPECT_EQ(io.output(), row.output) << row.name;
        for (std::uint32_t size : io.readSizes) EXPECT_EQ(size, 32000U) << row.name;
        EXPECT_EQ(io.allocations, 1) << row.name;
        EXPECT_EQ(io.block.size(), row.refuseAllocation ? 0U : 64000U) << row.name;
        EXPECT_EQ(io.binaryModeCalls, 1) << row.name;
    }
}

// The sizes around 32000 show that a full half is written whole, that one byte more costs a second
// write, and that an exact multiple, such as 64000, is not followed by an empty one.
TEST(WritePattern, BlocksOfExactlyAHalfThenOneShorter) {
    struct {
        std::size_t outputSize;
        std::vector<std::size_t> writes;
    } const rows[] = {
        {1, {1}},
        {31999, {31999}},
        {32000, {32000}},
        {32001, {32000, 1}},
        {40000, {32000, 8000}},
        {64000, {32000, 32000}},
    };
    for (const auto& row : rows) {
        ScriptedIo io;
        // Line ends that shrink on the way make input and output chunks differ.
        std::string input;
        while (input.size() < row.outputSize * 2) input += "\r\n";
        // Each pair shrinks to one LF, so the input is twice the output: 32001 bytes of output
        // need 64002 of input, three reads but two writes.
        io.reads = inChunks(input.substr(0, row.outputSize * 2), 32000);
        EXPECT_EQ(translateWith(io, kDos, kUnix), 0);
        std::vector<std::size_t> sizes;
        for (const std::string& w : io.written) sizes.push_back(w.size());
        EXPECT_EQ(sizes, row.writes) << row.outputSize << " bytes of output";
        EXPECT_EQ(io.output(), std::string(row.outputSize, '\n'));
    }
}

// A run over memory: reads of up to `chunk` bytes from `input`, every write
// appended to `output`.
struct MemoryIo {
    std::string input;
    std::size_t chunk = 32000;
    std::size_t at = 0;
    std::string output;

    static std::int32_t read(void* context, unsigned char* into, std::uint32_t size) {
        auto& io = *static_cast<MemoryIo*>(context);
        std::size_t n = std::min({static_cast<std::size_t>(size), io.chunk, io.input.size() - io.at});
        std::memcpy(into, io.input.data() + io.at, n);
        io.at += n;
        return static_cast<std::int32_t>(n);
    }
    static std::int32_t write(void* context, const unsigned char* from, std::uint32_t size) {
        static_cast<MemoryIo*>(context)->output.append(reinterpret_cast<const char*>(from), size);
        return static_cast<std::int32_t>(size);
    }
    // Holds the address of this object, which must stay in place while a run uses it. Job::run
    // asks for it at its start, after the jobs were copied, so each copy works on its own memory.
    ByteIo byteIo() { return {read, write, this}; }
};

// Runs in several threads at once, each over its own block and its own
// memory, give what the same runs give one after another: output, status and
// counters. The inputs are dense in line ends, so the kernels' slow paths run
// too.
TEST(ConcurrentRuns, ShareNothing) {
    constexpr std::size_t kRuns = 8;
    const LineEnd ends[] = {kMac, kDos, kUnix};
    std::mt19937_64 random(22);
    struct Job {
        LineEnd from, to;
        MemoryIo io;
        // Default member initializers cannot use parentheses, and braces would be taken as a list
        // of one element instead of a size.
        std::vector<unsigned char> block = std::vector<unsigned char>(kWorkBlockSize);
        bool held = false;
        std::uint64_t slowBlocks = 0, kernelBytes = 0;
        void run() {
            TranslationRun translation(from, to, io.byteIo());
            // The counters belong to the thread and run on: the lone runs follow one another on
            // one thread, so only the difference is a run's own share.
            const std::uint64_t slowBefore = slowBlocksInThread, bytesBefore = kernelBytesInThread;
            held = translation.translateWithBlock(block.data(), static_cast<std::uint32_t>(block.size()));
            slowBlocks = slowBlocksInThread - slowBefore;
            kernelBytes = kernelBytesInThread - bytesBefore;
        }
    };
    std::vector<Job> alone(kRuns);
    for (std::size_t i = 0; i < kRuns; ++i) {
        alone[i].from = ends[i % 3];
        // Runs 0 to 5 take each ordered pair of different line ends once, for instance run 3 mac
        // to unix: 3 / 3 + 1 + 3 is 5, and 5 % 3 is 2. Runs 6 and 7 are mac to mac and dos to dos.
        alone[i].to = ends[(i / 3 + 1 + i) % 3];
        const char alphabet[] = "ab\r\n\r\n\0x";
        // The remainder by 8 leaves out the literal's closing NUL; the NUL inside it is still
        // drawn. Half of the eight choices are CR or LF.
        for (int n = 0; n < 1 << 20; ++n) alone[i].io.input += alphabet[random() % 8];
        alone[i].io.chunk = 1000 + 7919 * i;
    }
    // Copied before any run, so both sets begin with the same input, at position 0 and with empty
    // output.
    std::vector<Job> together = alone;
    for (Job& job : alone) job.run();
    std::vector<std::thread> threads;
    for (Job& job : together) threads.emplace_back([&job] { job.run(); });
    // Joining comes before any look at the results: it makes each thread's writes visible here,
    // and destroying a thread not yet joined would end the program.
    for (std::thread& t : threads) t.join();
    std::uint64_t slow = 0;
    for (std::size_t i = 0; i < kRuns; ++i) {
        EXPECT_TRUE(together[i].held) << i;
        EXPECT_EQ(together[i].io.output, alone[i].io.output) << i;
        EXPECT_EQ(together[i].slowBlocks, alone[i].slowBlocks) << i;
        EXPECT_EQ(together[i].kernelBytes, alone[i].kernelBytes) << i;
        slow += together[i].slowBlocks;
    }
    // Equal counters prove little if all of them are zero, so at least one run must have met a
    // slow block. At level none that is not asked.
    if (chosenLevel() != KernelLevel::none) {
        EXPECT_GT(slow, 0U) << "no slow block counted at all";
    }
}

}  // namespace
}  // namespace lnmap::testing
