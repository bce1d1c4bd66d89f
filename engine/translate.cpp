#include "translate.h"

#include <algorithm>
#include <cstring>

#include "bulk.h"
#include "byte_streams.h"
#include "platform.h"

namespace lnmap {

LineEnd sourceLineEnd = {{CR, LF}, 2};
LineEnd targetLineEnd = {{CR, LF}, 2};

namespace {

// LineBuffer: the ordinary bytes gathered since the last hand-over, at most
// 255, handed to the writer as one group when a line end is met, when 255 have
// gathered, and at the end of input. Grouping decides when a full output half
// is written, so it is kept exactly.
//
// While the output half has room for a whole group, the group is gathered in
// place at the writer's cursor and handing it over is a cursor move; only near
// the end of the half, where a hand-over may cause a write, is it gathered in
// lineBuffer and handed over through putBytes.
constexpr std::int32_t kLineBufferSize = 256;
constexpr std::int32_t kGroupMax = kLineBufferSize - 1;
unsigned char lineBuffer[kLineBufferSize];
std::int32_t lineLength;
unsigned char* group;       // where the gathered bytes are: lineBuffer or the writer's cursor
unsigned char* groupLimit;  // end of the storage behind group

void startGroup() {
    lineLength = 0;
    if (outputWriter.end - outputWriter.cursor > kGroupMax) {
        group = outputWriter.cursor;
        groupLimit = outputWriter.end;
    } else {
        group = lineBuffer;
        groupLimit = lineBuffer + kLineBufferSize - 1;  // keeps a place for the terminator
    }
}

void handOverLine() {
    if (group == lineBuffer) {
        lineBuffer[lineLength] = 0;
        putBytes(lineBuffer, lineLength);
    } else {
        outputWriter.cursor += lineLength;  // the half has room: no write can fall due
    }
    lineLength = 0;
}

void finishLine() {
    handOverLine();
    putBytes(targetLineEnd.bytes, targetLineEnd.length);
    startGroup();
}

void appendOrdinary(unsigned char b) {
    group[lineLength++] = b;
    if (lineLength == kGroupMax) {
        handOverLine();
        startGroup();
    }
}

// One byte as nextByte returned it.
void translateByte(unsigned char b) {
    if (matchLineEnd(b)) {
        finishLine();
    } else {
        appendOrdinary(b);
    }
}

// The number of bytes after the last source line end in [from, to), or -1
// when there is none.
std::ptrdiff_t bytesAfterLastLineEnd(const unsigned char* from, const unsigned char* to) {
    const unsigned char* p = to;
    if (sourceLineEnd.length == 2) {
        while (p - from >= 2 && !(p[-2] == sourceLineEnd.bytes[0] && p[-1] == sourceLineEnd.bytes[1])) --p;
        return p - from >= 2 ? to - p : -1;
    }
    while (p > from && p[-1] != sourceLineEnd.bytes[0]) --p;
    return p > from ? to - p : -1;
}

// Translates whole blocks from cursor at once while the group is gathered in
// place: no write can fall due before the output half is full, and the block
// kernel stops short of that. Leaves the group as the byte-at-a-time rules
// would: the ordinary bytes since the last line end, less the groups of 255
// handed over on the way. Returns the new input cursor.
unsigned char* translateBlocks(BulkKernel bulk, unsigned char* cursor, const unsigned char* end) {
    if (group == lineBuffer) return cursor;
    unsigned char* produced = group + lineLength;
    BulkRun run{cursor, produced};
    bulk(run, end, outputWriter.end);
    if (run.in == cursor) return cursor;
    kernelBytes += static_cast<std::uint64_t>(run.in - cursor);
    std::ptrdiff_t sinceLineEnd = bytesAfterLastLineEnd(cursor, run.in);
    if (sinceLineEnd < 0) sinceLineEnd = lineLength + (run.in - cursor);
    lineLength = static_cast<std::int32_t>(sinceLineEnd % kGroupMax);
    outputWriter.cursor = run.out - lineLength;
    group = outputWriter.cursor;
    if (outputWriter.cursor == outputWriter.end) {
        // The last line end filled the half: it goes out now, as it would
        // have when that line end was put.
        flushOutput(pendingOutput());
        startGroup();
    } else if (outputWriter.end - group <= kGroupMax) {
        // Too near the end of the half to finish the group in place.
        std::memcpy(lineBuffer, group, static_cast<std::size_t>(lineLength));
        group = lineBuffer;
        groupLimit = lineBuffer + kLineBufferSize - 1;
    }
    return cursor + (run.in - cursor);
}

// The bytes left in the reader's current chunk, taken a block or a run at a
// time. Returns with the chunk used up, or after a look-ahead past its end.
void translateChunk(BulkKernel bulk, RunCopier copyRun, unsigned char first, bool pair, unsigned char second) {
    unsigned char* cursor = inputReader.cursor;
    unsigned char* const end = inputReader.start + inputReader.count;
    while (cursor < end) {
        if (bulk != nullptr) cursor = translateBlocks(bulk, cursor, end);
        auto available = static_cast<std::size_t>(end - cursor);
        std::size_t wanted = std::min(available, static_cast<std::size_t>(kGroupMax - lineLength));
        unsigned char* to = group + lineLength;
        std::size_t copied = copyRun(cursor, wanted, available, to, static_cast<std::size_t>(groupLimit - to), first);
        cursor += copied;
        lineLength += static_cast<std::int32_t>(copied);
        if (lineLength == kGroupMax) {
            handOverLine();
            startGroup();
            continue;
        }
        if (cursor == end) break;
        unsigned char b = *cursor++;
        if (b == 0) continue;  // NUL bytes are dropped
        if (!pair) {
            finishLine();
        } else if (cursor < end) {
            if (*cursor == second) {
                ++cursor;
                finishLine();
            } else {
                appendOrdinary(b);
            }
        } else {
            // The pair may go on in the next chunk: the reader looks ahead.
            inputReader.cursor = cursor;
            translateByte(b);
            return;
        }
    }
    inputReader.cursor = cursor;
}

}  // namespace

bool matchLineEnd(unsigned char b) {
    if (b != sourceLineEnd.bytes[0]) return false;
    if (sourceLineEnd.length != 2) return true;
    if (peekByte() != sourceLineEnd.bytes[1]) return false;
    nextByte();
    return true;
}

int runTranslation() {
    const Platform& os = platform();
    os.setBinaryMode();
    const std::uint32_t size = workBlockSize();
    unsigned char* block = os.allocateBlock(size);
    if (block == nullptr) return kStatusNoMemory;
    setUpStreams(block, size);
    startGroup();

    const unsigned char first = sourceLineEnd.bytes[0];
    const bool pair = sourceLineEnd.length == 2;
    const unsigned char second = sourceLineEnd.bytes[1];
    const BulkKernel bulk = chooseBulkKernel(conversionBetween(sourceLineEnd, targetLineEnd));
    const RunCopier copyRun = chooseRunCopier();
    for (;;) {
        if (inputReader.cursor == inputReader.start + inputReader.count) {
            // Chunk used up: nextByte reads the next one, or tells the end.
            unsigned char b = nextByte();
            if (b == 0) break;
            translateByte(b);
        }
        translateChunk(bulk, copyRun, first, pair, second);
    }
    handOverLine();
    flushOutput(pendingOutput());

    StreamErrors errors = streamErrors();
    return errors.read != 0 || errors.write != 0 ? kStatusStreamFailed : kStatusDone;
}

}  // namespace lnmap
