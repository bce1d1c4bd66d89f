// Line-end conventions and the translation run.
#pragma once

#include <cstdint>

#include "engine/byte_streams.h"
#include "engine/kernels/bulk.h"
#include "engine/line_ends.h"

namespace lnmap {

// One translation: copies its input to its output, replacing each source line
// end with the target line end and dropping NUL bytes. Everything a run
// writes is its own, so runs in several threads at once share nothing but
// the kernel level, chosen before the first.
class TranslationRun {
public:
    TranslationRun(LineEnd source, LineEnd target, const ByteIo& io);

    // Translates over a work block the caller owns and may use again (two
    // halves of size / 2 bytes). Returns whether both streams held (else see
    // streams.streamErrors()).
    bool translateWithBlock(unsigned char* block, std::uint32_t size);

    // Whether b, just taken from the input, begins a source line end that is
    // now complete (its second byte consumed). A peeked byte that does not
    // complete it stays in the input.
    bool matchLineEnd(unsigned char b);

    const LineEnd sourceLineEnd;  // what is recognised in the input
    const LineEnd targetLineEnd;  // what is written in its place
    // The run's reader and writer (nextByte, peekByte, putBytes, ...).
    ByteStreams streams;
    // The work block's size: kWorkBlockSize unless the caller sets another;
    // tests shrink it to reach the ends of the halves with little data.
    std::uint32_t workBlockSize = kWorkBlockSize;

private:
    void startGroup();
    void handOverLine();
    void finishLine();
    void appendOrdinary(unsigned char b);
    void translateByte(unsigned char b);
    std::ptrdiff_t bytesAfterLastLineEnd(const unsigned char* from, const unsigned char* to) const;
    unsigned char* translateBlocks(BulkKernel bulk, unsigned char* cursor, const unsigned char* end);
    void translateChunk(BulkKernel bulk, RunCopier copyRun, unsigned char first, bool pair, unsigned char second);

    // LineBuffer: the ordinary bytes gathered since the last hand-over, at
    // most 255 (see translate.cpp).
    static constexpr std::int32_t kGroupMax = 255;
    unsigned char lineBuffer_[kGroupMax] = {};
    std::int32_t lineLength_ = 0;
    unsigned char* group_ = nullptr;       // where the gathered bytes are: lineBuffer_ or the writer's cursor
    unsigned char* groupLimit_ = nullptr;  // end of the storage behind group_
};

}  // namespace lnmap
