// Translation results through the scripted source and recording sink: the
// bytes that come out, and the pattern of reads and writes that moves them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "byte_streams.h"
#include "model_translation.h"
#include "scripted_io.h"

namespace lnmap::testing {
namespace {

using namespace std::string_literals;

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
        cases.push_back({"example from mac", kMac, t, example, "a" + T + "b\nc" + T + "\nd"});
        cases.push_back({"example from unix", kUnix, t, example, "a\rb" + T + "c\r" + T + "d"});
        cases.push_back({"example from dos", kDos, t, example, "a\rb\nc" + T + "d"});
    }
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
    cases.push_back({"a NUL splits a pair", kDos, kUnix, "\r\0\n"s, "\r\n"});
    cases.push_back({"lone CR at the end", kDos, kUnix, "x\r", "x\r"});
    cases.push_back({"lone LF with source dos", kDos, kMac, "\nx\n", "\nx\n"});
    cases.push_back({"only NUL bytes", kDos, kUnix, "\0\0\0\0"s, ""});
    cases.push_back({"empty input", kUnix, kDos, "", ""});
    {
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
        for (std::size_t chunk : {std::size_t{32000}, std::size_t{1}, std::size_t{7}}) {
            for (auto run : {runTranslation, runModelTranslation}) {
                ScriptedIo io;
                io.reads = inChunks(c.input, chunk);
                EXPECT_EQ(translateWith(io, c.from, c.to, run), 0) << c.name;
                EXPECT_EQ(io.output(), c.expected)
                    << c.name << ", reads of " << chunk << (run == runTranslation ? "" : ", model");
            }
        }
    }
}

TEST(Translation, PairSplitAcrossReads) {
    ScriptedIo io;
    io.reads = {{"ab\r"}, {"\ncd\r"}, {"\r"}, {"\n"}};
    EXPECT_EQ(translateWith(io, kDos, kUnix), 0);
    EXPECT_EQ(io.output(), "ab\ncd\r\n");
}

TEST(ReadPattern, EveryReadAsksForAFullHalf) {
    ScriptedIo io;
    io.reads = inChunks(std::string(70000, 'z'), 10000);
    translateWith(io, kDos, kUnix);
    ASSERT_EQ(io.readSizes.size(), 8U);  // seven chunks and the end
    for (std::uint32_t size : io.readSizes) EXPECT_EQ(size, 32000U);
}

TEST(ReadPattern, EmptyInputIsOneReadAndNoWrite) {
    ScriptedIo io;
    EXPECT_EQ(translateWith(io, kUnix, kDos), 0);
    EXPECT_EQ(io.readSizes.size(), 1U);
    EXPECT_EQ(io.writeCalls, 0);
    EXPECT_EQ(io.binaryModeCalls, 1);
}

TEST(ReadPattern, PeekAtTheEndCostsOneMoreRead) {
    ScriptedIo io;
    io.reads = {{"x\r"}};
    EXPECT_EQ(translateWith(io, kDos, kUnix), 0);
    EXPECT_EQ(io.output(), "x\r");
    EXPECT_EQ(io.readSizes.size(), 3U);  // the data, the peek's empty read, one more
}

TEST(ReadPattern, InterruptedReadIsRepeated) {
    ScriptedIo io;
    io.reads = {{"a\r"}, {"", EINTR}, {"\nb"}};
    EXPECT_EQ(translateWith(io, kDos, kUnix), 0);
    EXPECT_EQ(io.output(), "a\nb");
}

TEST(ReadFailure, WritesWhatCameBeforeThenFails) {
    ScriptedIo io;
    io.reads = {{std::string(32000, 'r')}, {"tail\r\n"}, {"", EIO}, {"never read"}};
    EXPECT_EQ(translateWith(io, kDos, kUnix), 4);
    EXPECT_EQ(streamErrors().read, EIO);
    EXPECT_EQ(streamErrors().write, 0);
    EXPECT_EQ(io.output(), std::string(32000, 'r') + "tail\n");
    EXPECT_EQ(io.readSizes.size(), 3U);
}

TEST(ReadFailure, InsideAPeekNothingComesOutTwiceAndNothingMoreIsRead) {
    ScriptedIo io;
    io.reads = {{"ab\r"}, {"", EBADF}, {"\n"}};
    EXPECT_EQ(translateWith(io, kDos, kUnix), 4);
    EXPECT_EQ(streamErrors().read, EBADF);
    EXPECT_EQ(io.output(), "ab\r");
    EXPECT_EQ(io.readSizes.size(), 2U);
}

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
        io.reads = inChunks(input.substr(0, row.outputSize * 2), 32000);
        EXPECT_EQ(translateWith(io, kDos, kUnix), 0);
        std::vector<std::size_t> sizes;
        for (const std::string& w : io.written) sizes.push_back(w.size());
        EXPECT_EQ(sizes, row.writes) << row.outputSize << " bytes of output";
        EXPECT_EQ(io.output(), std::string(row.outputSize, '\n'));
    }
}

TEST(WritePattern, ShortAndInterruptedWritesGoOnWithTheRest) {
    ScriptedIo io;
    std::string input(50000, 'k');
    io.reads = inChunks(input, 32000);
    io.writes = {{1000}, {0, EINTR}, {30999}, {1}, {-1}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 0);
    EXPECT_EQ(io.output(), input);
    ASSERT_EQ(io.written.size(), 4U);
    EXPECT_EQ(io.written[0].size(), 1000U);
    EXPECT_EQ(io.written[3].size(), 18000U);
}

TEST(WriteFailure, StopsTheRunAtOnce) {
    ScriptedIo io;
    io.reads = inChunks(std::string(200000, 'y'), 32000);
    io.writes = {{-1, ENOSPC}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 4);
    EXPECT_EQ(streamErrors().write, ENOSPC);
    EXPECT_EQ(streamErrors().read, 0);
    EXPECT_EQ(io.writeCalls, 1);
    EXPECT_EQ(io.calls.back(), 'w');  // nothing was read after the failed write
}

TEST(WriteFailure, InTheFinalFlushIsReported) {
    ScriptedIo io;
    io.reads = {{"short\n"}};
    io.writes = {{-1, EPIPE}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 4);
    EXPECT_EQ(streamErrors().write, EPIPE);
}

TEST(WriteFailure, AWriteThatTakesNothingIsAFailure) {
    ScriptedIo io;
    io.reads = {{"abc"}};
    io.writes = {{0}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 4);
    EXPECT_EQ(streamErrors().write, EIO);
    EXPECT_EQ(io.writeCalls, 1);
}

TEST(Allocation, RefusedMeansStatus3AndNoIo) {
    ScriptedIo io;
    io.refuseAllocation = true;
    io.reads = {{"data\n"}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 3);
    EXPECT_EQ(io.allocations, 1);
    EXPECT_EQ(io.binaryModeCalls, 1);
    EXPECT_TRUE(io.readSizes.empty());
    EXPECT_EQ(io.writeCalls, 0);
}

TEST(Allocation, OneBlockOf64000Bytes) {
    ScriptedIo io;
    io.reads = {{"data\n"}};
    EXPECT_EQ(translateWith(io, kUnix, kDos), 0);
    EXPECT_EQ(io.allocations, 1);
    EXPECT_EQ(io.block.size(), 64000U);
}

}  // namespace
}  // namespace lnmap::testing
