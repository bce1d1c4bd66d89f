#include "files/windows/wide_names.h"

namespace lnmap::files {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
char32_t valueOfPair(char16_t high, char16_t low) {
    return 0x10000U + ((char32_t{high} - 0xD800U) << 10) + (char32_t{low} - 0xDC00U);
}

}  // namespace

std::string narrowName(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const bool pair = isHighSurrogate(wide[i]) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1]);
        const char32_t c = pair ? valueOfPair(wide[i], wide[i + 1]) : char32_t{wide[i]};
        if (pair) ++i;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string widenName(std::string_view narrow) {
    std::u16string out;
    out.reserve(narrow.size());
    auto at = [&narrow](std::size_t i) { return static_cast<unsigned char>(narrow[i]); };
    auto continues = [&](std::size_t i) { return i < narrow.size() && (at(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < narrow.size();) {
        const unsigned b = at(i);
        char32_t c = b;
        std::size_t length = 1;
        if (b >= 0xC2 && b < 0xE0 && continues(i + 1)) {
            c = ((b & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && continues(i + 1) && continues(i + 2)) {
            c = ((b & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
            length = c >= 0x800 ? 3 : 1;
        } else if (b >= 0xF0 && b < 0xF5 && continues(i + 1) && continues(i + 2) && continues(i + 3)) {
            c = ((b & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) | ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu);
            length = c >= 0x10000 && c < 0x110000 ? 4 : 1;
        }
        if (length == 1) c = b;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

std::u16string commandLineArgument(std::u16string_view arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

#ifdef _WIN32
std::string narrowName(std::wstring_view wide) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "a wchar_t is a UTF-16 unit");
    return narrowName(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring wideName(std::string_view narrow) {
    const std::u16string units = widenName(narrow);
    return std::wstring(units.begin(), units.end());
}
#endif

}  // namespace lnmap::files
