#include "files/report/shown_name.h"

namespace lnmap::files {

std::string shownName(const std::string& name, bool terminal) {
    std::string s = name;
    if (!terminal) return s;
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) c = '?';
    }
    return s;
}

}  // namespace lnmap::files
