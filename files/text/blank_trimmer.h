// Trailing whitespace taken out of a conversion's output as it is made: the
// spaces and tabs right before each line end (CR or LF, in bytes or in
// UTF-16 units) and at the very end. Blocks without any are passed over by
// the engine's finder; a run of blanks that ends a span is held until what
// follows it shows whether it ends a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/block_calls.h"
#include "engine/utf16_line_ends.h"

namespace lnmap::files {

// Where the trimmer's output goes: 0, or the error number of a write.
class TrimmedOutput {
public:
    virtual int write(const unsigned char* from, std::size_t size) = 0;

protected:
    ~TrimmedOutput() = default;
};

class BlankTrimmer {
public:
    // The longest run of blanks held across spans: a longer one fails the
    // file (EFBIG), as a pipe's held final line ends do.
    static constexpr std::size_t kMostHeld = 16 << 20;

    // hold: the room for a run of blanks held across spans, grown up to
    // kMostHeld where needed. utf16: units in this byte order.
    BlankTrimmer(std::vector<unsigned char>& hold, bool utf16, ByteOrder order);

    // Writes what of the span is kept to out.
    int feed(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    // The end of the text: a run of blanks held is dropped.
    // A byte of a unit cut by the end is written.
    int finish(TrimmedOutput& out);

    // The bytes written so far, and the last two of them.
    std::uint64_t written() const { return written_; }
    const unsigned char* last() const { return last_; }

private:
    int put(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    int feedBytes(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    int feedUnits(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    unsigned unitAt(const unsigned char* p) const;
    bool hold(const unsigned char* from, std::size_t size);

    std::vector<unsigned char>& hold_;
    const bool utf16_;
    const ByteOrder order_;
    const BlankFinder find_;
    std::size_t held_ = 0;
    unsigned char odd_ = 0;  // UTF-16: the first byte of a unit the span's end cut
    bool hasOdd_ = false;
    std::uint64_t written_ = 0;
    unsigned char last_[2] = {};
};

// The lines with trailing blanks in text fed a span at a time, and the
// first of them: counted as an inspection reads, with the same finder.
class BlankCounter {
public:
    // lineAt: the line of a place in the span being added (from 1), asked
    // for the first line found alone.
    using LineAt = std::function<std::uint64_t(std::size_t offset)>;

    BlankCounter(bool utf16, ByteOrder order);
    void add(const unsigned char* from, std::size_t size, const LineAt& lineAt);
    // The text has ended, its last line at lastLine: blanks at its very end
    // count as a line too.
    void ended(std::uint64_t lastLine);

    std::uint64_t lines() const { return lines_; }
    std::uint64_t firstLine() const { return first_; }
    // What the text ends with once its blanks are gone: nothing, a line
    // end, or another byte (what the final line end's rule sees).
    enum class Kept { nothing, lineEnd, other };
    Kept lastKept() const { return lastKept_; }

private:
    void hit(std::uint64_t line) {
        if (lines_++ == 0) first_ = line;
    }
    unsigned unitAt(const unsigned char* p) const;
    Kept lastKept_ = Kept::nothing;

    const bool utf16_;
    const ByteOrder order_;
    const BlankFinder find_;
    bool lastBlank_ = false;  // the last byte (or unit) added is a blank
    unsigned char odd_ = 0;   // UTF-16: the first byte of a unit the span's end cut
    bool hasOdd_ = false;
    std::uint64_t lines_ = 0;
    std::uint64_t first_ = 0;
};

}  // namespace lnmap::files
