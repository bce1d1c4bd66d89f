/*
 * Converts, counts and locates line ends by walking the whole input from front to back, once for
 * bytes and once for 16-bit units. A CR is looked at together with its successor first, so a pair
 * is consumed as one line end before either half can count as lone. Conversion and counting follow
 * the same order of tests, which keeps their answers consistent with each other. A separate driver
 * feeds a converter the same input in spans and joins the pieces, so that its result can be set
 * beside the plain one.
 */
#include "harness/model_line_ends.h"

#include <string>
#include <utility>
#include <vector>

namespace lnmap::testing {

// Joins the kinds present with a plus sign in the fixed order lf, cr, crlf, so a set has one name
// however it was put together.
std::string conversionName(unsigned sources, LineEnd target) {
    std::string s;
    for (auto [kind, name] : {std::pair{kLoneLf, "lf"}, {kLoneCr, "cr"}, {kCrLfPair, "crlf"}}) {
        if ((sources & kind) != 0) s += std::string(s.empty() ? "" : "+") + name;
    }
    if (s.empty()) s = "nothing";
    return s + " to " + targetName(target);
}

std::string modelConvert(std::string_view in, unsigned sources, LineEnd target) {
    // One input byte makes at most two output bytes, as when a lone LF becomes CR LF, so twice the
    // input size is enough room for the unchecked writes through o; the resize at the end trims
    // the rest.
    std::string out(in.size() * 2, '\0');
    std::size_t o = 0;
    auto put = [&](const LineEnd& end) {
        out[o++] = static_cast<char>(end.bytes[0]);
        if (end.length == 2) out[o++] = static_cast<char>(end.bytes[1]);
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        // The bounds test makes a CR in the last place a lone one. In CR CR LF the first CR is
        // lone and the other two bytes are a pair, so converting only lone CRs to unix gives LF CR
        // LF.
        if (b == CR && i + 1 < in.size() && in[i + 1] == '\n') {
            ++i;
            // A kind outside the source set is written back as its own bytes, which leaves it
            // unchanged.
            put((sources & kCrLfPair) != 0 ? target : kCrLfLineEnd);
        } else if (b == CR) {
            put((sources & kLoneCr) != 0 ? target : kCrLineEnd);
        } else if (b == LF) {
            put((sources & kLoneLf) != 0 ? target : kLfLineEnd);
        } else {
            out[o++] = static_cast<char>(b);
        }
    }
    out.resize(o);
    return out;
}

LineEndCounts modelCount(std::string_view in) {
    LineEndCounts c;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            ++c.pairs;
            ++i;
        } else if (in[i] == '\r') {
            ++c.loneCrs;
        } else if (in[i] == '\n') {
            ++c.loneLfs;
        } else if (in[i] == '\0') {
            c.nul = true;
        }
    }
    c.bytes = in.size();
    // Empty input gives false, while input ending in NUL gives true.
    c.endsWithoutLineEnd = !in.empty() && in.back() != '\r' && in.back() != '\n';
    return c;
}

ModelLine modelFirstLine(std::string_view in, unsigned kinds) {
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < in.size(); ++i) {
        unsigned kind = 0;
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            kind = kCrLfPair;
            ++i;
        } else if (in[i] == '\r') {
            kind = kLoneCr;
        } else if (in[i] == '\n') {
            kind = kLoneLf;
        }
        // The test comes before the increment because a line end belongs to the line it closes.
        // Looking for pairs in "a\nb\r\n", the LF raises line to 2 and the pair returns {2,
        // kCrLfPair}. Ordinary bytes have kind 0 and can't match.
        if ((kind & kinds) != 0) return {line, kind};
        if (kind != 0) ++line;
    }
    return {0, 0};
}

namespace {

// The unit at place i (bytes 2i and 2i + 1) in a byte order.
unsigned unitAt(std::string_view in, std::size_t i, ByteOrder order) {
    // The cast stops a high byte from being sign-extended into the upper bits. Bytes 0D 00 make
    // 0x000D in little order, a CR, but 0x0D00 otherwise, which is ordinary data.
    const unsigned first = static_cast<unsigned char>(in[2 * i]);
    const unsigned second = static_cast<unsigned char>(in[2 * i + 1]);
    return order == ByteOrder::little ? first | second << 8 : first << 8 | second;
}

}  // namespace

void appendUnit16(std::string& out, unsigned unit, ByteOrder order) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += order == ByteOrder::little ? low : high;
    out += order == ByteOrder::little ? high : low;
}

std::string units16(std::initializer_list<unsigned> units, ByteOrder order) {
    std::string s;
    for (unsigned u : units) appendUnit16(s, u, order);
    return s;
}

std::string modelConvert16(std::string_view in, unsigned sources, LineEnd target, ByteOrder order) {
    std::string out;
    const std::size_t units = in.size() / 2;
    auto put = [&](const LineEnd& end) {
        appendUnit16(out, end.bytes[0], order);
        if (end.length == 2) appendUnit16(out, end.bytes[1], order);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = unitAt(in, i, order);
        // The lookahead is bounded by whole units, so a CR followed only by an odd last byte is
        // lone.
        if (u == CR && i + 1 < units && unitAt(in, i + 1, order) == LF) {
            ++i;
            put((sources & kCrLfPair) != 0 ? target : kCrLfLineEnd);
        } else if (u == CR) {
            put((sources & kLoneCr) != 0 ? target : kCrLineEnd);
        } else if (u == LF) {
            put((sources & kLoneLf) != 0 ? target : kLfLineEnd);
        } else {
            appendUnit16(out, u, order);
        }
    }
    if (in.size() % 2 != 0) out += in.back();
    return out;
}

LineEndCounts modelCount16(std::string_view in, ByteOrder order) {
    LineEndCounts c;
    const std::size_t units = in.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned u = unitAt(in, i, order);
        if (u == CR && i + 1 < units && unitAt(in, i + 1, order) == LF) {
            ++c.pairs;
            ++i;
        } else if (u == CR) {
            ++c.loneCrs;
        } else if (u == LF) {
            ++c.loneLfs;
        } else if (u == 0) {
            c.nul = true;
        }
    }
    c.bytes = in.size();
    const unsigned last = units == 0 ? 0 : unitAt(in, units - 1, order);
    // An odd last byte is no unit and so can't be a line end: the single byte 0A gives true here,
    // and a CR unit with one stray byte after it does too.
    c.endsWithoutLineEnd = !in.empty() && (in.size() % 2 != 0 || units == 0 || (last != CR && last != LF));
    return c;
}

namespace {

// Either converter over spans, each copied to a buffer of its own.
template <class Converter>
std::string inSpans(Converter& converter, std::string_view in, const std::vector<std::size_t>& cuts) {
    std::string out;
    std::vector<unsigned char> span, made;
    std::size_t from = 0;
    // Runs once more than there are cuts, the last span reaching the end of the input. Cuts 1 and
    // 3 in five bytes give spans of 1, 2 and 2 bytes; a repeated cut gives an empty span. Cuts
    // must ascend and stay within the input, or the iterators are invalid.
    for (std::size_t at = 0; at <= cuts.size(); ++at) {
        const std::size_t to = at < cuts.size() ? cuts[at] : in.size();
        span.assign(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to));
        made.resize(Converter::outputRoom(span.size()));
        const std::size_t n = converter.convert(span.data(), span.size(), made.data());
        out.append(reinterpret_cast<const char*>(made.data()), n);
        from = to;
    }
    unsigned char last[8];
    // finish fills last before append reads it, since arguments are evaluated before the call, and
    // only the number of bytes it returns is taken.
    out.append(reinterpret_cast<const char*>(last), converter.finish(last));
    return out;
}

}  // namespace

std::string convertInSpans(Utf16LineEndConverter& converter, std::string_view in,
                           const std::vector<std::size_t>& cuts) {
    return inSpans(converter, in, cuts);
}

std::string convertInSpans(LineEndConverter& converter, std::string_view in, const std::vector<std::size_t>& cuts) {
    return inSpans(converter, in, cuts);
}

}  // namespace lnmap::testing
