// Reading a file to see what it holds: whole into the head buffer where it
// fits, counting its line ends (and with text=auto applying git's test for
// text), and stopping early where the start of a large file already shows
// that it changes, so that it is converted as it is read on.
//
// The room facts/: what a file's bytes hold, gathered in one pass, and its
// words for them; it includes encoding/, text/, system/ and vocabulary/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"
#include "files/facts/line_lengths.h"
#include "files/facts/whitespace_errors.h"
#include "files/system/system.h"
#include "files/text/git_text_test.h"
#include "files/text/stream_conversion.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// What reading a file is for.
struct Looking {
    unsigned from = kAnyLineEnd;    // the kinds converted
    LineEnd to = kLfLineEnd;        // what they become
    bool readAll = false;           // --check, --info or git's test: read it all
    bool headOnly = false;          // a stream converted: judged by its head, read no further
    bool judged = false;            // apply git's test for text
    bool convertBinary = false;     // a NUL byte does not end the reading early
    bool info = false;              // read all of a binary file too
    bool checkUtf8 = false;         // check whether it is all valid UTF-8
    bool findLine = false;          // find the first line whose line end the conversion rewrites
    bool findBlanks = false;        // count the lines with trailing blanks
    bool keepBreaks = false;        // findBlanks: Markdown's hard breaks as they stay not counted
    bool findCrBeforePair = false;  // count CR CR LF (bytes only)
    bool readAgainAt = false;       // a file read from its start: its bytes can be read again by position
    bool findWhitespace = false;    // git's whitespace errors, by these classes (bytes only)
    WhitespaceClasses whitespace{};
    bool whitespaceCrIsLineEnd = false;  // and a CR before LF is part of the line end
    bool findIndentation = false;        // errors of the indent by these classes (.editorconfig's)
    WhitespaceClasses indentation{};
    std::uint64_t maxLineLength = 0;  // the lines longer (0: none looked for)
    unsigned lineTabWidth = 8;
    Encoding encoding = Encoding::bytes;     // the encoding a rule names for it (bytes: none)
    const std::atomic<int>* stop = nullptr;  // once nonzero, reading ends (interrupted)
};

struct Inspection {
    LineEndCounts counts;      // of all of it, where read to its end (else of the head)
    std::size_t filled = 0;    // its bytes in the head buffer
    bool spilled = false;      // it did not fit in the head buffer
    bool whole = true;         // read to its end (headOnly: not where the head filled)
    int readError = 0;         // the error number of a read that failed
    bool interrupted = false;  // stop was set while it was read
    bool notItsSize = false;   // read to its end, it held more or fewer bytes than its size said
    bool notText = false;      // judged, and git's test finds it not text
    // Binary by git's test (a lone CR a line end): a NUL, or too many
    // control characters (controls: by them alone); of its units where UTF-16.
    bool binary = false;
    bool controls = false;
    bool convertNow = false;  // its start shows it changes: convert it reading on (headFirst)
    // convertNow: git's test of its start and its line end counts, which
    // the conversion goes on with.
    GitTextTest textSoFar;
    LineEndCounter countedSoFar;
    // Its encoding: bytes, or UTF-16 in the order `order` (a UTF-16 mark, or
    // a rule, named it, its length is even and it holds no NUL unit unless
    // NUL is to be converted). counts, mark and firstLine are of the units.
    bool utf16 = false;
    ByteOrder order = ByteOrder::little;
    bool mark = false;            // it begins with a byte order mark (UTF-8's, or for UTF-16 its own)
    bool validUtf8 = false;       // checkUtf8, and all of it (what was read) is valid UTF-8
    bool utf8Checked = false;     // checkUtf8: validUtf8 tells
    std::uint64_t firstLine = 0;  // findLine: that line, 0 where there is none
    unsigned firstKind = 0;       // and the kind of its line end
    // findBlanks: the lines with spaces or tabs before their line end (or
    // at the very end), and the first of them (0: none).
    std::uint64_t blankLines = 0;
    std::uint64_t firstBlankLine = 0;
    std::vector<std::uint64_t> blankLinesListed;  // and with findLine each, up to a most
    // findBlanks, read whole: whether the text ends with a line end once its
    // blanks are gone, and whether any text is left.
    bool trimmedEndsWithLineEnd = false;
    bool trimmedEmpty = false;
    // findCrBeforePair: each CR right before a CR LF pair, and the line of
    // the first (bytes only).
    std::uint64_t crBeforePairs = 0;
    std::uint64_t firstCrBeforePairLine = 0;
    // findWhitespace, read whole: git's whitespace errors (none in UTF-16);
    // findIndentation, the indent's; maxLineLength, the longer lines.
    WhitespaceErrors whitespace;
    WhitespaceErrors indentation;
    LongLines longLines;
};

// Reads the file open at fd, of the size st gives (0: to its end), into
// buffers.head; bytes read are counted in read.
Inspection inspect(int fd, const FileStatus& st, const Looking& looking, JobBuffers& buffers, BytesRead& read);

// Bytes handed on a piece at a time (git's blobs): feed calls take for each
// piece, and answers false where they could not all be had (readError set
// to EIO: the caller says why).
using TakePiece = std::function<void(const unsigned char* piece, std::size_t size)>;
using Pieces = std::function<bool(const TakePiece& take)>;
// Looks at them as inspect looks at a file's, read whole (looking.readAll).
Inspection inspectPieces(const Pieces& feed, const Looking& looking, JobBuffers& buffers, BytesRead& read);

}  // namespace lnmap::files
