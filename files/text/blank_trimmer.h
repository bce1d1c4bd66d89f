// Trailing whitespace taken out of a conversion's output as it is made: the
// spaces and tabs right before each line end (CR or LF, in bytes or in
// UTF-16 units) and at the very end. Blocks without any are passed over by
// the engine's finder; a run of blanks that ends a span is held until what
// follows it shows whether it ends a line.
//
// Markdown's hard line breaks may be kept: a run that ends in two spaces,
// after text on its line and before a line that holds more than blanks,
// becomes exactly two spaces.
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

// Whether the line after a line end holds more than blanks: fed the units
// from that line end on, one at a time, until it says.
class NextLineLook {
public:
    enum class Says { notYet, blank, text };
    void start() { state_ = State::lineEnd; }
    bool looking() const { return state_ != State::idle; }
    Says take(unsigned unit);

private:
    enum class State { idle, lineEnd, afterCr, blanks };
    State state_ = State::idle;
};

// A text's units, bytes or UTF-16 of one order, W bytes each, and the
// first blank before a line end in them as the engine's finder for them
// finds it.
class BlankUnits {
public:
    explicit BlankUnits(ByteOrder order);
    template <std::size_t W>
    unsigned unitOf(const unsigned char* p) const;
    template <std::size_t W>
    const unsigned char* blankAt(const unsigned char* p, const unsigned char* end) const;

private:
    const ByteOrder order_;
    const BlankFinder find_;
    const Blank16Finder find16_;
    const Blank16Units units16_;
};

class BlankTrimmer {
public:
    // The longest run of blanks held across spans: a longer one fails the
    // file (EFBIG), as a pipe's held final line ends do.
    static constexpr std::size_t kMostHeld = 16 << 20;

    // hold: the room for a run of blanks held across spans, grown up to
    // kMostHeld where needed. utf16: units in this byte order. keepBreaks:
    // Markdown's hard line breaks kept as two spaces.
    BlankTrimmer(std::vector<unsigned char>& hold, bool utf16, ByteOrder order, bool keepBreaks = false);

    // Writes what of the span is kept to out.
    int feed(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    // The end of the text: a run of blanks held is dropped.
    // A byte of a unit cut by the end is written.
    int finish(TrimmedOutput& out);

    // The bytes kept so far (a break's two spaces aside), and the last two
    // of them.
    std::uint64_t written() const { return written_; }
    const unsigned char* last() const { return last_; }

private:
    int put(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    int putPastBreak(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    int runDropped(TrimmedOutput& out);
    // Whether a run of blanks dropped before a line end is a hard break to
    // look past: its last two units spaces (last, the one before) and text
    // before it on its line (before: the unit before the run, or none where
    // the run began what was fed so far).
    bool breakCandidate(unsigned last, unsigned beforeLast, const unsigned* before) const;
    unsigned lastUnit() const;
    int feedUnits(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    // Whole units of W bytes (1, or 2 for UTF-16).
    template <std::size_t W>
    int feedWhole(const unsigned char* from, std::size_t size, TrimmedOutput& out);
    unsigned unitAt(const unsigned char* p) const;
    bool hold(const unsigned char* from, std::size_t size);

    std::vector<unsigned char>& hold_;
    const bool utf16_;
    const ByteOrder order_;
    const BlankUnits units_;
    std::size_t held_ = 0;
    unsigned char odd_ = 0;  // UTF-16: the first byte of a unit the span's end cut
    bool hasOdd_ = false;
    std::uint64_t written_ = 0;
    unsigned char last_[2] = {};
    // A hard break's line end, held until the unit after it shows whether
    // the next line is blank (the break goes) or not (two spaces before it).
    const bool keepBreaks_;
    enum class Break { none, awaitingEnd, heldCr, held };
    Break break_ = Break::none;
    unsigned char breakEnd_[4] = {};
    std::size_t breakEndSize_ = 0;
};

// The lines with trailing blanks in text fed a span at a time, and the
// first of them: counted as an inspection reads, with the same finder.
class BlankCounter {
public:
    // lineAt: the line of a place in the span being added (from 1), asked
    // for the first line found alone.
    using LineAt = std::function<std::uint64_t(std::size_t offset)>;

    // keepBreaks: a Markdown hard break already as it should stay (two
    // spaces, after text, before a line that is not blank) is not counted.
    // listing: each line is kept, up to kMostListed (lineAt is asked for
    // each, at places that only grow within a span).
    BlankCounter(bool utf16, ByteOrder order, bool keepBreaks = false, bool listing = false);
    void add(const unsigned char* from, std::size_t size, const LineAt& lineAt);
    // The text has ended, its last line at lastLine: blanks at its very end
    // count as a line too.
    void ended(std::uint64_t lastLine);

    std::uint64_t lines() const { return lines_; }
    std::uint64_t firstLine() const { return first_; }
    static constexpr std::size_t kMostListed = 65536;
    const std::vector<std::uint64_t>& listed() const { return listed_; }
    // What the text ends with once its blanks are gone: nothing, a line
    // end, or another byte (what the final line end's rule sees).
    enum class Kept { nothing, lineEnd, other };
    Kept lastKept() const { return lastKept_; }

private:
    void hit(std::uint64_t line) {
        if (lines_++ == 0) first_ = line;
        if (listing_ && listed_.size() < kMostListed) listed_.push_back(line);
    }
    // Whether the next hit's line is asked for.
    bool wanted() const { return lines_ == 0 || listing_; }
    // As the trimmer's: whole units of W bytes, the first at offset base
    // in the span added.
    template <std::size_t W>
    void addWhole(const unsigned char* from, std::size_t size, std::size_t base, const LineAt& lineAt);
    // A run of blanks before a line end: counted, or a break as it stays
    // looked past (offset: of its line end's place in the span).
    void runEnded(bool exactBreak, std::size_t offset, const LineAt& lineAt);
    void looked(NextLineLook::Says says, const LineAt& lineAt);
    // Keeps the last three units seen, for the run that ends at a line end.
    void seen(unsigned unit) {
        tail_[0] = tail_[1];
        tail_[1] = tail_[2];
        tail_[2] = unit;
        if (seenUnits_ < 3) ++seenUnits_;
    }
    bool exactBreakAtTail() const;
    Kept lastKept_ = Kept::nothing;

    const bool utf16_;
    const BlankUnits units_;
    bool lastBlank_ = false;  // the last byte (or unit) added is a blank
    unsigned char odd_ = 0;   // UTF-16: the first byte of a unit the span's end cut
    bool hasOdd_ = false;
    std::uint64_t lines_ = 0;
    std::uint64_t first_ = 0;
    const bool keepBreaks_;
    const bool listing_;
    std::vector<std::uint64_t> listed_;
    unsigned tail_[3] = {};
    unsigned seenUnits_ = 0;
    // A break as it stays, counted only if the next line turns out blank:
    // its line, or its place in the span being added (lineKnown_ false).
    NextLineLook look_;
    std::uint64_t lookLine_ = 0;
    std::size_t lookOffset_ = 0;
    bool lookLineKnown_ = false;
};

}  // namespace lnmap::files
