#include "files/report/shown_name.h"

#include "files/encoding/text_encoding.h"

namespace lnmap::files {

namespace {

bool isC0(unsigned char b) { return b < 0x20 || b == 0x7f; }
// A C1 control (U+0080 to U+009F) in UTF-8: C2 followed by 80 to 9F.
bool isC1InUtf8(const std::string& name, std::size_t at) {
    return static_cast<unsigned char>(name[at]) == 0xC2 && at + 1 < name.size() &&
           static_cast<unsigned char>(name[at + 1]) >= 0x80 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
}

}  // namespace

std::string shownName(const std::string& name, bool terminal) {
    if (!terminal) return name;
    Utf8Check check;
    check.add(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    const bool utf8 = check.valid();
    std::string s;
    s.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (utf8 && isC1InUtf8(name, i)) {
            s += '?';
            ++i;
        } else if (isC0(b) || (!utf8 && b >= 0x80 && b <= 0x9F)) {
            s += '?';  // a control, or a C1 control's raw byte in a name that is not UTF-8
        } else {
            s += name[i];
        }
    }
    return s;
}

}  // namespace lnmap::files
