/*
 * Turns line end counts into one kind for the file and into the words used for it. File kinds are
 * named by index into one table; line ends are looked up by kind in another, whose order is also
 * the order of listed counts.
 */
#include "files/facts/file_kinds.h"

#include <algorithm>
#include <iterator>

namespace lnmap::files {

namespace {

// Indexed by FileKind's value, so the order must match the enum; the assertion checks only how
// many there are.
const char* const kFileKindNames[] = {"lf", "crlf", "cr", "mixed", "none", "binary"};
static_assert(std::size(kFileKindNames) == kFileKindCount, "a name for each kind of file");

// Each kind of line end in the order messages list them, with its names.
struct LineEndNames {
    unsigned kind;
    const char* words;
    const char* rule;
};
constexpr LineEndNames kLineEndWords[] = {{kCrLfPair, "CR LF", "crlf"}, {kLoneLf, "LF", "lf"}, {kLoneCr, "CR", "cr"}};

const LineEndNames& namesOf(unsigned kind) {
    const auto* names = std::find_if(std::begin(kLineEndWords), std::end(kLineEndWords),
                                     [kind](const LineEndNames& each) { return each.kind == kind; });
    // An unlisted kind gets row 1, LF; reordering the table would change that.
    return names != std::end(kLineEndWords) ? *names : kLineEndWords[1];
}

int kindsHeld(const LineEndCounts& c) { return (c.loneLfs != 0) + (c.pairs != 0) + (c.loneCrs != 0); }

}  // namespace

FileKind fileKindOf(const LineEndCounts& c) {
    // A NUL outranks any line ends: three LFs and a NUL give binary.
    if (c.nul) return FileKind::binary;
    const int kinds = kindsHeld(c);
    if (kinds == 0) return FileKind::none;
    if (kinds > 1) return FileKind::mixed;
    // Exactly one count is nonzero here, so CR is what remains.
    return c.loneLfs != 0 ? FileKind::lf : c.pairs != 0 ? FileKind::crlf : FileKind::cr;
}

const char* fileKindName(FileKind kind) { return kFileKindNames[static_cast<std::size_t>(kind)]; }

const char* lineEndWords(unsigned kind) { return namesOf(kind).words; }

const char* ruleName(const LineEnd& end) { return namesOf(kindOf(end)).rule; }

std::string lineEndsHeld(const LineEndCounts& c) {
    std::string s;
    for (const LineEndNames& names : kLineEndWords) {
        if (const std::uint64_t n = c.of(names.kind); n != 0)
            s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + names.words;
    }
    if (s.empty()) return "no line end";
    // Two pairs and one lone CR give "mixed: 2 CR LF, 1 CR".
    return kindsHeld(c) > 1 ? "mixed: " + s : s;
}

}  // namespace lnmap::files
