#include "cli/options.h"

namespace lnmap {

LineEnd sourceLineEnd = kCrLfLineEnd;
LineEnd targetLineEnd = kCrLfLineEnd;

void setLineEndFromName(LineEnd& lineEnd, const char* name) {
    LineEnd named{};
    std::size_t length = 0;
    while (name[length] != '\0') ++length;
    if (!lineEndNamed(name, length, named)) named = kCrLfLineEnd;  // any name but the known ones
    // A one-byte line end writes its byte and its length only.
    lineEnd.bytes[0] = named.bytes[0];
    if (named.length == 2) lineEnd.bytes[1] = named.bytes[1];
    lineEnd.length = named.length;
}

}  // namespace lnmap
