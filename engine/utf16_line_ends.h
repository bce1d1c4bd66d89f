// Line ends of UTF-16 text, by the pair rule in code units: the unit CR
// (000D) immediately followed by the unit LF (000A) is one line end, the
// pair; any other CR unit is a lone CR and any other LF unit a lone LF.
// Each unit is two bytes in the text's byte order. A converter turns each
// line end of its source set into the target, written in the same byte
// order, and keeps every other unit byte for byte (NUL units, a byte order
// mark): the text is never transcoded. Spans may be cut anywhere, between
// the two bytes of a unit too. No reads, no writes, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_calls.h"
#include "engine/line_end_converter.h"

namespace lnmap {

enum class ByteOrder { little, big };

// Counts UTF-16 line ends over spans: LineEndCounts in units (nul: a NUL
// unit; endsWithoutLineEnd: the last unit is neither CR nor LF; bytes: all
// of them, an odd last byte included, which is no unit).
class Utf16LineEndCounter {
public:
    explicit Utf16LineEndCounter(ByteOrder order);
    void add(const unsigned char* in, std::size_t size);
    // As LineEndCounter::counts.
    LineEndCounts counts(bool ended = true) const;

private:
    void addUnit(std::uint16_t unit);

    std::uint16_t cr_;
    std::uint16_t lf_;
    std::uint64_t crs_ = 0;
    std::uint64_t lfs_ = 0;
    std::uint64_t pairs_ = 0;
    std::uint64_t bytes_ = 0;
    bool nul_ = false;
    std::uint16_t last_ = 0;  // the last whole unit, as lanes hold it
    bool haveUnit_ = false;
    unsigned char odd_ = 0;  // the first byte of a unit cut by a span's end
    bool haveOdd_ = false;
};

class Utf16LineEndConverter {
public:
    // sources: a set of LineEndKind; target: CR, LF or CR LF, as units.
    Utf16LineEndConverter(unsigned sources, LineEnd target, ByteOrder order);

    // The most output a span of size bytes makes, with a held CR unit and
    // a held byte.
    static constexpr std::size_t outputRoom(std::size_t size) { return 2 * size + 8; }

    // Converts the next span into out (room for outputRoom(size) bytes;
    // those past the result are scratch). A CR unit at the end of the span,
    // and a byte that begins a unit, are held until the next span or
    // finish(). Returns the bytes written.
    std::size_t convert(const unsigned char* in, std::size_t size, unsigned char* out);
    // The input has ended: writes a held CR unit's line end, and a held
    // byte as it is (room for 5). The converter may then start again.
    std::size_t finish(unsigned char* out);

    bool changes(const LineEndCounts& counts) const { return counts.of(rewritten_) != 0; }

private:
    std::uint16_t laneOf(unsigned char first, unsigned char second) const;
    unsigned char* emit(unsigned kind, unsigned char* out) const;
    // Unit after unit from in up to stop (whole units); a CR unit before
    // stop is never the span's last, so the unit after it can be read.
    unsigned char* unitwise(const unsigned char*& in, const unsigned char* stop, unsigned char* out) const;
    unsigned char* body(const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* outEnd);
    // Converts whole units from in to end, holding a CR unit at the end.
    unsigned char* units(const unsigned char* in, const unsigned char* end, unsigned char* out, unsigned char* outEnd);

    unsigned rewritten_;
    Units16Plan plan_{};
    Units16Kernel kernel_ = nullptr;
    bool held_ = false;  // a CR unit ended the last span's units
    unsigned char odd_ = 0;
    bool haveOdd_ = false;
};

}  // namespace lnmap
