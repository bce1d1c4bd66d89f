/*
 * Quotes a file name, which may be any bytes, as a JSON string. jsonString walks the name byte by
 * byte: a quote, backslash or control byte is escaped, other ASCII is copied, and from 0x80 up
 * utf8Length decides whether a whole sequence is copied or one byte escaped as a lone surrogate.
 */
#include "files/json.h"

#include <cstdint>
#include <cstdio>

namespace lnmap::files {

namespace {

// The length of the UTF-8 sequence at p (at most n bytes), 0 if none is there.
std::size_t utf8Length(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1FU;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0FU;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07U;
    } else {
        return 0;
    }
    if (n < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3FU);
    }
    // Indexed by length, the least code that needs so many bytes: E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string jsonString(const std::string& name) {
    std::string s = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    char escaped[8];
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b == '"' || b == '\\') {
            s += '\\';
            s += static_cast<char>(b);
            ++i;
        } else if (b < 0x20) {
            (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            s += escaped;
            ++i;
        } else if (b < 0x80) {
            s += static_cast<char>(b);
            ++i;
        } else if (std::size_t length = utf8Length(p + i, n - i); length != 0) {
            s.append(name, i, length);
            i += length;
        } else {
            (void)std::snprintf(escaped, sizeof escaped, "\\udc%02x", b);
            s += escaped;
            ++i;
        }
    }
    return s + "\"";
}

}  // namespace lnmap::files
