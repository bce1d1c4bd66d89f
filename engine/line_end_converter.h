// Line ends as files hold them, converted a span at a time. A CR immediately
// followed by LF is one line end, the pair; any other CR is a lone CR and any
// other LF a lone LF. A converter is made with a set of these kinds (its
// source) and a target line end: each line end of a kind in the set becomes
// the target, and every other byte, NUL bytes included, is kept. So a
// conversion never makes a line end it would convert again: from any source
// set, a second pass with the same converter changes nothing once the target
// is the only kind of the set left (see settles()).
//
// The interface a program embedding the engine calls: spans of any size in,
// spans out, a CR that ends one span carried into the next, and finish() when
// the input ends. No reads, no writes, no allocation. Apart from the filter's
// translation run, whose reads, groups and hand-overs are the filter's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_calls.h"
#include "engine/line_ends.h"

namespace lnmap {

// What a span or a whole file holds, line end by line end.
struct LineEndCounts {
    std::uint64_t pairs = 0;
    std::uint64_t loneCrs = 0;
    std::uint64_t loneLfs = 0;
    std::uint64_t bytes = 0;
    bool nul = false;                 // holds a NUL byte
    bool endsWithoutLineEnd = false;  // the last byte is not a line end's

    std::uint64_t of(unsigned kinds) const {
        return (kinds & kCrLfPair ? pairs : 0) + (kinds & kLoneCr ? loneCrs : 0) + (kinds & kLoneLf ? loneLfs : 0);
    }
};

// Whether content with these counts would change by a conversion of the
// source set to target.
inline bool conversionChanges(unsigned sources, LineEnd target, const LineEndCounts& counts) {
    return counts.of(rewrittenKinds(sources, target)) != 0;
}

// Counts line ends over spans, a CR that ends one span paired with an LF that
// begins the next.
class LineEndCounter {
public:
    void add(const unsigned char* in, std::size_t size);
    // The counts of everything added so far: as if the input ended here, or
    // (more to come) with a CR at the end not yet counted, since it may begin
    // a pair.
    LineEndCounts counts(bool ended = true) const;

private:
    std::uint64_t crs_ = 0;
    std::uint64_t lfs_ = 0;
    std::uint64_t pairs_ = 0;
    std::uint64_t bytes_ = 0;
    bool nul_ = false;
    unsigned char last_ = 0;
};

class LineEndConverter {
public:
    // sources: a set of LineEndKind; target: CR, LF or CR LF.
    LineEndConverter(unsigned sources, LineEnd target);

    // The most output a span of size bytes makes, with a CR carried in.
    static constexpr std::size_t outputRoom(std::size_t size) { return 2 * size + 2; }

    // Converts the next span of the input into out, which has room for
    // outputRoom(size) bytes (those past the result are scratch). A CR at the
    // end of the span is held until the next span or finish() says what it
    // is. Returns the bytes written.
    std::size_t convert(const unsigned char* in, std::size_t size, unsigned char* out);
    // The input has ended: writes a held CR's line end into out (room for 2)
    // and returns the bytes written. The converter may then start again.
    std::size_t finish(unsigned char* out);

    // Whether a file this converter would change: it holds a line end of a
    // kind the converter rewrites into other bytes.
    bool changes(const LineEndCounts& counts) const { return counts.of(rewritten_) != 0; }
    // Whether converting again changes nothing: true unless the source set
    // holds the pair and a lone CR stays (from dos to LF or CR, CR CR LF
    // becomes CR followed by the target, which for LF is a new pair).
    bool settles() const;

private:
    // What a line end of each kind becomes, by kind >> 1.
    static LineEnd outputOf(unsigned kind, unsigned sources, LineEnd target);
    static unsigned char* emit(const LineEnd* outputs, unsigned kind, unsigned char* out);
    static unsigned char* bytewise(const LineEnd* outputs, const unsigned char*& in, const unsigned char* stop,
                                   unsigned char* out);
    unsigned char* byKernel(const unsigned char* in, const unsigned char* end, unsigned char* out,
                            unsigned char* outEnd);
    unsigned char* byRuns(const unsigned char* in, const unsigned char* end, unsigned char* out) const;
    unsigned char* body(const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* outEnd);

    unsigned sources_;
    LineEnd target_;
    unsigned rewritten_;  // the kinds of the source set whose bytes differ from the target's
    LineEnd outputs_[3];
    // How the body goes: a copy; a block kernel of the conversion's shape
    // (the filter's drop, or one of files' own); or, at the level without
    // block kernels, runs between line ends taken one at a time.
    enum class Plan { copy, kernel, runs } plan_;
    BulkKernel kernel_ = nullptr;
    RunCopier copyRun_;
    bool held_ = false;  // a CR ended the last span
};

}  // namespace lnmap
