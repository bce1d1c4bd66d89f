// A file's new content written as it is converted: from the start of the
// file already read, then from the file, read on after it or read again
// from its start, a step at a time, into the new file.
//
// The room text/: the output chain of a conversion (line ends, blanks, CR
// before CR LF, git's whitespace fixes, marks and encodings) and git's text
// test; it includes encoding/, jobs/, system/ and vocabulary/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/line_end_converter.h"
#include "engine/utf16_line_ends.h"
#include "files/text/git_text_test.h"
#include "files/vocabulary/settings.h"
#include "files/vocabulary/whitespace_classes.h"

namespace lnmap::files {

// Where a conversion reads a file: all of it in the head buffer, its start
// there and the rest read on, or the file again from its start.
enum class ContentSource { whole, headFirst, again };

// An allocator whose bytes are not cleared when made: a buffer is written
// before it is read, and a run of small files touches little of it (its
// pages never faulted in).
template <class T>
struct Uncleared : std::allocator<T> {
    using value_type = T;
    Uncleared() = default;
    template <class U>
    explicit Uncleared(const Uncleared<U>& /*other*/) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<unsigned char, Uncleared<unsigned char>>;

// One job's buffers, used again for each file it converts: the start of a
// file (all of a small one), and the converter's output block.
struct JobBuffers {
    static constexpr std::size_t kHeadSize = 1 << 20;
    static constexpr std::uint32_t kBlockSize = 1 << 19;
    Bytes head = Bytes(kHeadSize);
    Bytes block = Bytes(kBlockSize);
    // A run of trailing blanks held across blocks (sized at the first file
    // that trims them).
    std::vector<unsigned char> blanks;
    // A large file's next span, read while the last one's UTF-8 is checked
    // (sized at the first file that needs it).
    Bytes nextHead;
    // What a trimmer keeps of a block, gathered for one write (sized at the
    // first file that trims).
    Bytes kept;
};

// Where the bytes read from files are counted as they are read, each once
// (for the progress line). Safe to call from several threads at once.
class BytesRead {
public:
    virtual void read(std::uint64_t bytes) = 0;

protected:
    ~BytesRead() = default;
};

// How one file is converted.
struct StreamConversion {
    unsigned from = kAnyLineEnd;  // the kinds converted
    LineEnd to = kLfLineEnd;      // what they become
    bool convertBinary = false;   // go on where what is read on turns out binary
    ContentSource source = ContentSource::whole;
    std::size_t headBytes = 0;  // the file's bytes in the head buffer
    // headFirst: git's test of the head and its line end counts, which
    // reading on goes on with.
    GitTextTest headText;
    LineEndCounter headCounted;
    // The edges: bytes at the start left out (a byte order mark removed),
    // a UTF-8 byte order mark written first, and the final line end added
    // where the last line has none, or every line end at the very end
    // removed.
    std::size_t skip = 0;
    bool addMark = false;
    std::size_t markBytes = 0;  // a mark kept at the start: no text, for the final line end
    Edge finalLineEnd = Edge::keep;
    bool trimBlanks = false;        // the spaces and tabs before each line end and at the very end removed
    bool keepBreaks = false;        // trimBlanks: Markdown's hard breaks kept as two spaces
    bool dropCrBeforePair = false;  // a CR right before a CR LF pair removed (git's round trip)
    // Git's whitespace errors fixed by these classes (bytes only), a CR
    // right before LF part of the line end where whitespaceCrIsLineEnd.
    bool fixWhitespace = false;
    WhitespaceClasses whitespace{};
    bool whitespaceCrIsLineEnd = false;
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

// What a conversion that found a NUL byte reading on says of it.
inline constexpr const char* kHoldsNul = "holds a NUL byte";

// How a conversion ended.
struct Written {
    enum class End {
        done,
        interrupted,  // stop was set
        binary,       // what was read on made it binary by git's test (a NUL, or control characters)
        failed,       // a read or a write failed: reason says which, and why
    };
    End end = End::done;
    std::string reason;
    // Done: the bytes of the input converted, from its start (a mark left
    // out among them), which for a file must be its size.
    std::uint64_t bytesIn = 0;

    bool done() const { return end == End::done; }
    // What a message says of it.
    std::string why() const { return end == End::interrupted ? "interrupted" : reason; }
};

// Converts the file open at in into out; stop, once nonzero, ends it. Bytes
// read for the first time are counted in read.
Written writeConversion(const StreamConversion& how, int in, int out, JobBuffers& buffers, BytesRead& read,
                        const std::atomic<int>& stop);

}  // namespace lnmap::files
