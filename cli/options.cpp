#include "cli/options.h"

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
    LineEnd named = kCrLfLineEnd;  // any name but the known ones
    for (const LineEndName& known : kLineEndNames) {
        if (sameNameIgnoringCase(name, known.name)) named = known.end;
    }
    // A one-byte line end writes its byte and its length only.
    lineEnd.bytes[0] = named.bytes[0];
    if (named.length == 2) lineEnd.bytes[1] = named.bytes[1];
    lineEnd.length = named.length;
}

}  // namespace lnmap
