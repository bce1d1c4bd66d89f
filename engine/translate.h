// Line-end conventions and the translation run.
#pragma once

#include <cstdint>

#include "line_ends.h"

namespace lnmap {

// One line-end convention: with length 1 only the first byte counts.
struct LineEnd {
    std::uint8_t bytes[2];
    std::int32_t length;
};

// The conversion from one line end to another, as bytes.
inline Conversion conversionBetween(const LineEnd& from, const LineEnd& to) {
    return {from.bytes[0], from.length == 2, to.bytes[0], to.length == 2};
}

// What is recognised in the input, and what is written in its place.
// Both start as CR LF.
extern LineEnd sourceLineEnd;
extern LineEnd targetLineEnd;

// Exit statuses of a run.
enum ExitStatus : int {
    kStatusDone = 0,
    kStatusBadParameters = 2,
    kStatusNoMemory = 3,
    kStatusStreamFailed = 4,
};

// Whether b, just taken from the input, begins a source line end that is now
// complete (its second byte consumed). A peeked byte that does not complete it
// stays in the input.
bool matchLineEnd(unsigned char b);

// Copies standard input to standard output, replacing each source line end
// with the target line end and dropping NUL bytes. Returns the exit status:
// done, no memory for the work block, or a stream failed (see streamErrors).
int runTranslation();

}  // namespace lnmap
