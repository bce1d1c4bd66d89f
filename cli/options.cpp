#include "options.h"

namespace lnmap {

LineEnd sourceLineEnd = kCrLfLineEnd;
LineEnd targetLineEnd = kCrLfLineEnd;

namespace {

unsigned char foldAsciiLetter(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Whole-text comparison with only the ASCII letters a to z folded.
bool sameNameIgnoringCase(const char* given, const char* known) {
    for (;; ++given, ++known) {
        auto g = foldAsciiLetter(static_cast<unsigned char>(*given));
        auto k = foldAsciiLetter(static_cast<unsigned char>(*known));
        if (g != k) return false;
        if (g == 0) return true;
    }
}

}  // namespace

void setLineEndFromName(LineEnd& lineEnd, const char* name) {
    if (sameNameIgnoringCase(name, "mac")) {
        lineEnd.bytes[0] = CR;
        lineEnd.length = 1;
    } else if (sameNameIgnoringCase(name, "unix")) {
        lineEnd.bytes[0] = LF;
        lineEnd.length = 1;
    } else {
        lineEnd.bytes[0] = CR;
        lineEnd.bytes[1] = LF;
        lineEnd.length = 2;
    }
}

}  // namespace lnmap
