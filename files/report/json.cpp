/*
 * Writes a file name as a JSON string from which its exact bytes can be had back.
 */
#include "files/report/json.h"

#include <utf8.h>

#include <cstdio>

namespace lnmap::files {

std::string jsonString(const std::string& name) {
    std::string s = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    // The longest escape is a backslash, u and four digits, 7 bytes with the closing NUL.
    char escaped[8];
    // Bytes of 0x80 and above before validUntil are in valid sequences; the
    // one there is not UTF-8.
    std::size_t validUntil = static_cast<std::size_t>(utf8::find_invalid(p, p + n) - p);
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
        } else if (b < 0x80 || i < validUntil) {
            s += static_cast<char>(b);
            ++i;
        } else {
            (void)std::snprintf(escaped, sizeof escaped, "\\udc%02x", b);
            s += escaped;
            ++i;
            validUntil = i + static_cast<std::size_t>(utf8::find_invalid(p + i, p + n) - (p + i));
        }
    }
    return s + "\"";
}

}  // namespace lnmap::files
