/*
 * Sorts a file's line end counts into one kind, numbered and named, and lists the counts that are
 * not zero.
 */
#include "files/text/file_kinds.h"

namespace lnmap::files {

namespace {

// Indexed by the bare numbers kindNumberOf returns, so both change together.
const char* const kFileKinds[] = {"lf", "crlf", "cr", "mixed", "none", "binary"};

int kindsHeld(const LineEndCounts& c) { return (c.loneLfs != 0) + (c.pairs != 0) + (c.loneCrs != 0); }

}  // namespace

int kindNumberOf(const LineEndCounts& c) {
    // Tested first, so a NUL outweighs whatever line ends were counted.
    if (c.nul) return 5;
    const int kinds = kindsHeld(c);
    if (kinds == 0) return 4;
    if (kinds > 1) return 3;
    return c.loneLfs != 0 ? 0 : c.pairs != 0 ? 1 : 2;
}

const char* kindOfFile(const LineEndCounts& counts) { return kFileKinds[kindNumberOf(counts)]; }

std::string lineEndsHeld(const LineEndCounts& c) {
    std::string s;
    for (auto [n, name] : {std::pair{c.pairs, "CR LF"}, {c.loneLfs, "LF"}, {c.loneCrs, "CR"}}) {
        if (n != 0) s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + name;
    }
    // With no line ends this is empty, without a prefix.
    return kindsHeld(c) > 1 ? "mixed: " + s : s;
}

}  // namespace lnmap::files
