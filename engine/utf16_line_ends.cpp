/*
 * Counts and converts UTF-16 line ends by comparing 16-bit units, never decoding the text. CR and
 * LF are first laid out in the text's byte order, so the same loops serve both orders. Counter and
 * converter carry an odd byte and a last CR from span to span. In the converter, convert()
 * completes the odd unit, units() settles the held CR, and body() copies, runs the block kernel or
 * goes unit by unit. finish() must follow the last span, or what is held never reaches the output.
 */
#include "engine/utf16_line_ends.h"

#include <algorithm>
#include <cstring>

#include "engine/kernels/bulk.h"

namespace lnmap {

namespace {

// A unit's two bytes as a 16-bit lane holds them once loaded.
std::uint16_t laneFrom(const unsigned char* p) {
    std::uint16_t lane;
    std::memcpy(&lane, p, sizeof lane);
    return lane;
}

// The bytes of a unit in a byte order.
void putUnit(std::uint16_t unit, ByteOrder order, unsigned char* out) {
    const auto high = static_cast<unsigned char>(unit >> 8);
    const auto low = static_cast<unsigned char>(unit & 0xFF);
    out[0] = order == ByteOrder::little ? low : high;
    out[1] = order == ByteOrder::little ? high : low;
}

// CR in big-endian text is the bytes 00 0D, which a little-endian processor loads as 0x0D00;
// comparing with that value saves swapping the text.
std::uint16_t laneOfUnit(std::uint16_t unit, ByteOrder order) {
    unsigned char bytes[2];
    putUnit(unit, order, bytes);
    return laneFrom(bytes);
}

// Eight units compared at once with the compilers' vector extensions.
using Units8 = std::uint16_t __attribute__((vector_size(16)));

void load8(Units8& v, const unsigned char* p) { std::memcpy(&v, p, sizeof v); }

std::uint64_t sum8(const Units8& v) {
    std::uint64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += v[i];
    return sum;
}

}  // namespace

Utf16LineEndCounter::Utf16LineEndCounter(ByteOrder order) : cr_(laneOfUnit(CR, order)), lf_(laneOfUnit(LF, order)) {}

// A pair is counted at its LF, from the unit before, which may have come in an earlier span.
void Utf16LineEndCounter::addUnit(std::uint16_t unit) {
    crs_ += unit == cr_;
    lfs_ += unit == lf_;
    nul_ = nul_ || unit == 0;
    pairs_ += haveUnit_ && last_ == cr_ && unit == lf_;
    last_ = unit;
    haveUnit_ = true;
}

void Utf16LineEndCounter::add(const unsigned char* in, std::size_t size) {
    if (size == 0) return;
    bytes_ += size;
    if (haveOdd_) {
        const unsigned char unit[2] = {odd_, in[0]};
        addUnit(laneFrom(unit));
        haveOdd_ = false;
        ++in;
        --size;
    }
    const std::size_t units = size / 2;
    std::size_t i = 0;
    // The first unit goes alone because its predecessor may lie in an earlier span; from i = 1 the
    // unit before can be loaded from in itself.
    if (units > 0) addUnit(laneFrom(in));
    i = 1;
    // Eight units and the eight before them, at a time: each lane's counter
    // takes at most 65535 blocks before it is summed.
    while (units >= i + 8) {
        Units8 crs{}, lfs{}, pairs{}, nul{};
        const std::size_t blocks = std::min<std::size_t>(65535, (units - i) / 8);
        for (std::size_t b = 0; b < blocks; ++b, i += 8) {
            Units8 v, before;
            load8(v, in + 2 * i);
            load8(before, in + 2 * i - 2);
            const Units8 cr = v == cr_;
            // An equal lane compares as all ones, which is -1, so subtracting the mask adds 1 to
            // its count.
            crs -= cr;
            lfs -= v == lf_;
            pairs -= (before == cr_) & (v == lf_);
            nul |= v == 0;
        }
        crs_ += sum8(crs);
        lfs_ += sum8(lfs);
        pairs_ += sum8(pairs);
        nul_ = nul_ || sum8(nul) != 0;
        // The blocks bypass addUnit(), so their last unit is stored here for the next pair test.
        last_ = laneFrom(in + 2 * i - 2);
    }
    for (; i < units; ++i) addUnit(laneFrom(in + 2 * i));
    if (size % 2 != 0) {
        odd_ = in[size - 1];
        haveOdd_ = true;
    }
}

LineEndCounts Utf16LineEndCounter::counts(bool ended) const {
    LineEndCounts c;
    c.pairs = pairs_;
    // Each pair holds one CR: CR CR LF gives 2 CRs, 1 pair and so 1 lone CR. With more to come, a
    // final CR is left out as undecided.
    c.loneCrs = crs_ - pairs_ - (!ended && haveUnit_ && last_ == cr_ ? 1 : 0);
    c.loneLfs = lfs_ - pairs_;
    c.bytes = bytes_;
    c.nul = nul_;
    c.endsWithoutLineEnd = bytes_ != 0 && (haveOdd_ || !haveUnit_ || (last_ != cr_ && last_ != lf_));
    return c;
}

Utf16LineEndConverter::Utf16LineEndConverter(unsigned sources, LineEnd target, ByteOrder order)
    : rewritten_(rewrittenKinds(sources & kAnyLineEnd, target)) {
    plan_.cr = laneOfUnit(CR, order);
    plan_.lf = laneOfUnit(LF, order);
    for (unsigned kind : {kLoneLf, kLoneCr, kCrLfPair}) {
        const LineEnd own = kind == kLoneLf ? kLfLineEnd : kind == kLoneCr ? kCrLineEnd : kCrLfLineEnd;
        // A kind outside the source set gets its own bytes, so emit() serves every kind without a
        // test. The shift maps kinds 1, 2 and 4 to 0, 1 and 2.
        const LineEnd& end = (sources & kind) != 0 ? target : own;
        unsigned char* bytes = plan_.outputs[kind >> 1];
        putUnit(end.bytes[0], order, bytes);
        if (end.length == 2) putUnit(end.bytes[1], order, bytes + 2);
        plan_.lengths[kind >> 1] = 2 * static_cast<std::ptrdiff_t>(end.length);
    }
    plan_.lengths[3] = 0;  // no line end
    if (rewritten_ != 0) kernel_ = chooseUnits16Kernel();
}

// Copies 4 bytes whatever the length, so out needs room for 4; after a one-unit line end the 2
// spare bytes are scratch that later output overwrites.
unsigned char* Utf16LineEndConverter::emit(unsigned kind, unsigned char* out) const {
    std::memcpy(out, plan_.outputs[kind >> 1], 4);
    return out + plan_.lengths[kind >> 1];
}

// Leaves in 2 bytes past stop when a CR just before stop pairs with an LF at stop.
unsigned char* Utf16LineEndConverter::unitwise(const unsigned char*& in, const unsigned char* stop,
                                               unsigned char* out) const {
    const unsigned char* p = in;
    while (p < stop) {
        const std::uint16_t unit = laneFrom(p);
        p += 2;
        if (unit == plan_.cr) {
            if (laneFrom(p) == plan_.lf) {
                p += 2;
                out = emit(kCrLfPair, out);
            } else {
                out = emit(kLoneCr, out);
            }
        } else if (unit == plan_.lf) {
            out = emit(kLoneLf, out);
        } else {
            out[0] = p[-2];
            out[1] = p[-1];
            out += 2;
        }
    }
    in = p;
    return out;
}

unsigned char* Utf16LineEndConverter::body(const unsigned char* in, const unsigned char* end, unsigned char* out,
                                           unsigned char* outEnd) {
    if (rewritten_ == 0) {
        std::memcpy(out, in, static_cast<std::size_t>(end - in));
        return out + (end - in);
    }
    if (kernel_ == nullptr) return unitwise(in, end, out);
    while (in < end) {
        BulkRun run{in, out};
        kernel_(run, end, outEnd, plan_);
        if (run.in == in) {
            // Nothing taken: a NUL unit, or too near the end for a block.
            out = unitwise(in, std::min(end, in + 64), out);
            continue;
        }
        kernelBytesInThread += static_cast<std::uint64_t>(run.in - in);
        in = run.in;
        out = run.out;
    }
    return out;
}

unsigned char* Utf16LineEndConverter::units(const unsigned char* in, const unsigned char* end, unsigned char* out,
                                            unsigned char* outEnd) {
    if (in == end) return out;
    if (held_) {
        // This first unit settles the held CR: an LF is used up with it as a pair, anything else
        // stays for body().
        held_ = false;
        if (laneFrom(in) == plan_.lf) {
            out = emit(kCrLfPair, out);
            in += 2;
        } else {
            out = emit(kLoneCr, out);
        }
        if (in == end) return out;
    }
    // A CR unit at the end may begin a pair with the next span's first unit.
    if (laneFrom(end - 2) == plan_.cr) {
        held_ = true;
        end -= 2;
    }
    return body(in, end, out, outEnd);
}

std::size_t Utf16LineEndConverter::convert(const unsigned char* in, std::size_t size, unsigned char* out) {
    unsigned char* const outEnd = out + outputRoom(size);
    unsigned char* o = out;
    if (size == 0) return 0;
    if (haveOdd_) {
        const unsigned char unit[2] = {odd_, in[0]};
        haveOdd_ = false;
        // The completed unit goes through as a span of its own, so it settles a CR held before it
        // and is itself held if it is a CR.
        o = units(unit, unit + 2, o, outEnd);
        ++in;
        --size;
    }
    const std::size_t whole = size & ~std::size_t{1};
    o = units(in, in + whole, o, outEnd);
    if (size % 2 != 0) {
        odd_ = in[whole];
        haveOdd_ = true;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Utf16LineEndConverter::finish(unsigned char* out) {
    unsigned char* o = out;
    if (held_) {
        // The held CR came before the odd byte, so it goes out first: up to 4 bytes, then 1.
        o = emit(kLoneCr, o);
        held_ = false;
    }
    if (haveOdd_) {
        *o++ = odd_;
        haveOdd_ = false;
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace lnmap
