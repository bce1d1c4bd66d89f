#include "engine/translate.h"

#include <algorithm>
#include <cstring>

namespace lnmap {

// LineBuffer: the ordinary bytes gathered since the last hand-over, at most
// 255, handed to the writer as one group when a line end is met, when 255 have
// gathered, and at the end of input. A full output half is written only when
// a hand-over fills it, so grouping decides where the writes fall among the
// reads. That order is the program's own (a reader on a pipe sees it), and
// the tests compare it call by call, so the groups are kept exactly.
//
// While the output half has room for a whole group, the group is gathered in
// place at the writer's cursor and handing it over is a cursor move; only near
// the end of the half, where a hand-over may cause a write, is it gathered in
// lineBuffer and handed over through putBytes.

TranslationRun::TranslationRun(LineEnd source, LineEnd target, const ByteIo& io)
    : sourceLineEnd(source), targetLineEnd(target), streams(io) {}

void TranslationRun::startGroup() {
    lineLength_ = 0;
    if (streams.outputWriter.end - streams.outputWriter.cursor > kGroupMax) {
        group_ = streams.outputWriter.cursor;
        groupLimit_ = streams.outputWriter.end;
    } else {
        group_ = lineBuffer_;
        groupLimit_ = lineBuffer_ + kGroupMax;
    }
}

void TranslationRun::handOverLine() {
    if (group_ == lineBuffer_) {
        streams.putBytes(lineBuffer_, lineLength_);
    } else {
        streams.outputWriter.cursor += lineLength_;  // the half has room: no write can fall due
    }
    lineLength_ = 0;
}

void TranslationRun::finishLine() {
    handOverLine();
    streams.putBytes(targetLineEnd.bytes, targetLineEnd.length);
    startGroup();
}

void TranslationRun::appendOrdinary(unsigned char b) {
    group_[lineLength_++] = b;
    if (lineLength_ == kGroupMax) {
        handOverLine();
        startGroup();
    }
}

// One byte as nextByte returned it.
void TranslationRun::translateByte(unsigned char b) {
    if (matchLineEnd(b)) {
        finishLine();
    } else {
        appendOrdinary(b);
    }
}

// The number of bytes after the last source line end in [from, to), or -1
// when there is none.
std::ptrdiff_t TranslationRun::bytesAfterLastLineEnd(const unsigned char* from, const unsigned char* to) const {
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
unsigned char* TranslationRun::translateBlocks(BulkKernel bulk, unsigned char* cursor, const unsigned char* end) {
    if (group_ == lineBuffer_) return cursor;
    unsigned char* produced = group_ + lineLength_;
    BulkRun run{cursor, produced};
    bulk(run, end, streams.outputWriter.end);
    if (run.in == cursor) return cursor;
    kernelBytesInThread += static_cast<std::uint64_t>(run.in - cursor);
    std::ptrdiff_t sinceLineEnd = bytesAfterLastLineEnd(cursor, run.in);
    if (sinceLineEnd < 0) sinceLineEnd = lineLength_ + (run.in - cursor);
    lineLength_ = static_cast<std::int32_t>(sinceLineEnd % kGroupMax);
    streams.outputWriter.cursor = run.out - lineLength_;
    group_ = streams.outputWriter.cursor;
    if (streams.outputWriter.cursor == streams.outputWriter.end) {
        // The last line end filled the half: it goes out now, as it would
        // have when that line end was put.
        streams.flushOutput(streams.pendingOutput());
        startGroup();
    } else if (streams.outputWriter.end - group_ <= kGroupMax) {
        // Too near the end of the half to finish the group in place.
        std::memcpy(lineBuffer_, group_, static_cast<std::size_t>(lineLength_));
        group_ = lineBuffer_;
        groupLimit_ = lineBuffer_ + kGroupMax;
    }
    return cursor + (run.in - cursor);
}

// The bytes left in the reader's current chunk, taken a block or a run at a
// time. Returns with the chunk used up, or after a look-ahead past its end.
void TranslationRun::translateChunk(BulkKernel bulk, RunCopier copyRun, unsigned char first, bool pair,
                                    unsigned char second) {
    unsigned char* cursor = streams.inputReader.cursor;
    unsigned char* const end = streams.inputReader.start + streams.inputReader.count;
    while (cursor < end) {
        if (bulk != nullptr) cursor = translateBlocks(bulk, cursor, end);
        auto available = static_cast<std::size_t>(end - cursor);
        std::size_t wanted = std::min(available, static_cast<std::size_t>(kGroupMax - lineLength_));
        unsigned char* to = group_ + lineLength_;
        std::size_t copied = copyRun(cursor, wanted, available, to, static_cast<std::size_t>(groupLimit_ - to), first);
        cursor += copied;
        lineLength_ += static_cast<std::int32_t>(copied);
        if (lineLength_ == kGroupMax) {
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
            streams.inputReader.cursor = cursor;
            translateByte(b);
            return;
        }
    }
    streams.inputReader.cursor = cursor;
}

bool TranslationRun::matchLineEnd(unsigned char b) {
    if (b != sourceLineEnd.bytes[0]) return false;
    if (sourceLineEnd.length != 2) return true;
    if (streams.peekByte() != sourceLineEnd.bytes[1]) return false;
    streams.nextByte();
    return true;
}

bool TranslationRun::translateWithBlock(unsigned char* block, std::uint32_t size) {
    streams.setUpStreams(block, size);
    startGroup();

    const unsigned char first = sourceLineEnd.bytes[0];
    const bool pair = sourceLineEnd.length == 2;
    const unsigned char second = sourceLineEnd.bytes[1];
    const BulkKernel bulk = chooseTranslationKernel(conversionBetween(sourceLineEnd, targetLineEnd));
    const RunCopier copyRun = chooseRunCopier();
    for (;;) {
        if (streams.inputReader.cursor == streams.inputReader.start + streams.inputReader.count) {
            // Chunk used up: nextByte reads the next one, or tells the end.
            unsigned char b = streams.nextByte();
            if (b == 0) break;
            translateByte(b);
        }
        translateChunk(bulk, copyRun, first, pair, second);
    }
    handOverLine();
    streams.flushOutput(streams.pendingOutput());

    const StreamErrors errors = streams.streamErrors();
    return errors.read == 0 && errors.write == 0;
}

}  // namespace lnmap
