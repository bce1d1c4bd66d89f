// A file's new content written as it is converted: from the start of the
// file already read, then from the file, read on after it or read again
// from its start, a step at a time, into the new file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"
#include "files/report/report.h"
#include "files/settings.h"

namespace lnmap::files {

// Where a conversion reads a file: all of it in the head buffer, its start
// there and the rest read on, or the file again from its start.
enum class ContentSource { whole, headFirst, again };

// One job's buffers, used again for each file it converts: the start of a
// file (all of a small one), and the converter's output block.
struct JobBuffers {
    static constexpr std::size_t kHeadSize = 1 << 20;
    static constexpr std::uint32_t kBlockSize = 1 << 19;
    std::vector<unsigned char> head = std::vector<unsigned char>(kHeadSize);
    std::vector<unsigned char> block = std::vector<unsigned char>(kBlockSize);
};

// How one file is converted.
struct StreamConversion {
    unsigned from;       // the kinds converted
    LineEnd to;          // what they become
    bool convertBinary;  // go on past a NUL byte found while reading on
    ContentSource source;
    std::size_t headBytes;  // the file's bytes in the head buffer
    // The edges: bytes at the start left out (a byte order mark removed),
    // a UTF-8 byte order mark written first, and the final line end added
    // where the last line has none, or every line end at the very end
    // removed.
    std::size_t skip = 0;
    bool addMark = false;
    std::size_t markBytes = 0;  // a mark kept at the start: no text, for the final line end
    Edge finalLineEnd = Edge::keep;
    // The output can't be cut back (a pipe): line ends that may be the last
    // are held back until other bytes follow them (at most 16 MiB).
    bool holdFinal = false;
    // UTF-16 text in this byte order: line ends in units.
    bool utf16 = false;
    ByteOrder order = ByteOrder::little;
};

// Writes all of size bytes to fd (a write that takes nothing is EIO): 0, or
// the error number.
int writeAllTo(int fd, const unsigned char* from, std::size_t size);

// Converts the file open at in into out. Empty, or why it failed
// ("interrupted" once stop is set); binary set where a NUL byte turned up in
// what was read on. Bytes read for the first time are told to report.
std::string writeConversion(const StreamConversion& how, int in, int out, JobBuffers& buffers, Report& report,
                            const std::atomic<int>& stop, bool& binary);

}  // namespace lnmap::files
