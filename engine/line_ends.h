// The line-end bytes and the ways a conversion between them goes: shared by
// the command line, the translation run and the block kernels, and including
// nothing of any of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lnmap {

inline constexpr unsigned char CR = 0x0D;
inline constexpr unsigned char LF = 0x0A;

// A conversion as bytes: a one-byte line end (CR or LF), or the pair CR LF.
struct Conversion {
    unsigned char from;  // the one byte, or CR for the pair
    bool fromPair;
    unsigned char to;
    bool toPair;
};

// The nine ways a conversion goes.
enum Shape : unsigned {
    kCopyPair,       // CR LF to CR LF
    kDropCr,         // CR LF to LF
    kDropLf,         // CR LF to CR
    kSpreadCr,       // CR to CR LF
    kSpreadLf,       // LF to CR LF
    kCopyCr,         // CR to CR
    kCopyLf,         // LF to LF
    kReplaceCrByLf,  // CR to LF
    kReplaceLfByCr,  // LF to CR
    kShapes
};

constexpr Shape shapeOf(Conversion c) {
    if (c.fromPair && c.toPair) return kCopyPair;
    if (c.fromPair) return c.to == LF ? kDropCr : kDropLf;
    if (c.toPair) return c.from == CR ? kSpreadCr : kSpreadLf;
    if (c.from == c.to) return c.from == CR ? kCopyCr : kCopyLf;
    return c.from == CR ? kReplaceCrByLf : kReplaceLfByCr;
}

// The conversion a shape stands for.
constexpr Conversion conversionOf(Shape shape) {
    switch (shape) {
        case kCopyPair: return {CR, true, CR, true};
        case kDropCr: return {CR, true, LF, false};
        case kDropLf: return {CR, true, CR, false};
        case kSpreadCr: return {CR, false, CR, true};
        case kSpreadLf: return {LF, false, CR, true};
        case kCopyCr: return {CR, false, CR, false};
        case kCopyLf: return {LF, false, LF, false};
        case kReplaceCrByLf: return {CR, false, LF, false};
        case kReplaceLfByCr:
        case kShapes: break;
    }
    return {LF, false, CR, false};
}

// The conversions of the pair rule (a CR followed by LF is a pair, any other
// CR or LF is lone) that no Shape gives: lone bytes converted with pairs
// kept whole, or pairs and lone bytes of one kind made one byte.
enum PairRuleShape : unsigned {
    kLoneCrToLf,
    kLoneLfToCr,
    kLoneCrToPair,
    kLoneLfToPair,
    kLonesToPair,  // lone CRs and lone LFs alike
    kAllToLf,      // pairs and lone CRs
    kAllToCr,      // pairs and lone LFs
    kPairRuleShapes
};

// One line-end convention: with length 1 only the first byte counts.
struct LineEnd {
    std::uint8_t bytes[2];
    std::int32_t length;
};

inline constexpr LineEnd kCrLineEnd = {{CR, 0}, 1};
inline constexpr LineEnd kCrLfLineEnd = {{CR, LF}, 2};
inline constexpr LineEnd kLfLineEnd = {{LF, 0}, 1};

// The names of line ends, in one table; what a name outside it means is the
// caller's to decide.
struct LineEndName {
    const char* name;
    LineEnd end;
};
inline constexpr LineEndName kLineEndNames[] = {
    {"mac", kCrLineEnd},
    {"dos", kCrLfLineEnd},
    {"os2", kCrLfLineEnd},
    {"unix", kLfLineEnd},
};

// The line end of the name's length bytes, its ASCII letters compared
// without regard to case (no locale); false for a name not in the table.
constexpr bool lineEndNamed(const char* name, std::size_t length, LineEnd& end) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const LineEndName& known : kLineEndNames) {
        std::size_t i = 0;
        while (i < length && known.name[i] != '\0' && fold(name[i]) == known.name[i]) ++i;
        if (i == length && known.name[i] == '\0') {
            end = known.end;
            return true;
        }
    }
    return false;
}

// The kinds of line end, as bits of a set.
enum LineEndKind : unsigned {
    kLoneLf = 1,
    kLoneCr = 2,
    kCrLfPair = 4,
    kAnyLineEnd = kLoneLf | kLoneCr | kCrLfPair,
};

// The kind a LineEnd names: CR a lone CR, LF a lone LF, CR LF the pair.
constexpr LineEndKind kindOf(const LineEnd& end) {
    return end.length == 2 ? kCrLfPair : end.bytes[0] == CR ? kLoneCr : kLoneLf;
}

// The kinds of a source set that a conversion to target rewrites into other
// bytes.
constexpr unsigned rewrittenKinds(unsigned sources, LineEnd target) {
    return sources & kAnyLineEnd & ~static_cast<unsigned>(kindOf(target));
}
// The conversion from one line end to another, as bytes.
inline Conversion conversionBetween(const LineEnd& from, const LineEnd& to) {
    return {from.bytes[0], from.length == 2, to.bytes[0], to.length == 2};
}

}  // namespace lnmap
