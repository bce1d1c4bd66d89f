// What became of a file, as every room that decides or tells it names it:
// its outcome, what --check --format lists of a file that would change, and
// what --info says of a file beyond its line ends. Plain data.
//
// The room vocabulary/: the words every room shares (the settings, the
// outcomes); it includes no room of files/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/utf16_line_ends.h"

namespace lnmap::files {

enum class Outcome {
    converted,
    unchanged,
    wouldChange,  // --check: the file would change
    binary,       // left alone: binary by git's test (a NUL byte, or control characters)
    hardLinked,   // left alone: more than one hard link
    symlink,      // left alone: a symbolic link
    notRegular,   // left alone: a folder, device, FIFO or socket
    temporary,    // left alone: a temporary file of an interrupted run
    noRule,       // left alone: no rule of the tree gives its line end
    notText,      // left alone: not text by the tree's rules (told with -v only)
    notUtf8,      // left alone: a byte order mark is to be added, but it is not UTF-8
    ignored,      // left alone: git ignores it (found by the walk alone)
    excluded,     // left alone: --exclude or --exclude-from matches it
    failed,
    kOutcomes
};

// How a file came to the run: named (an operand, or in a list of names), or
// found by the walk. A file left alone is told where it was named; one found
// is counted.
enum class Origin { named, found };

// What --check --format lists of a file that would change, one a line.
struct Finding {
    std::uint64_t line;  // from 1
    std::string message;
    std::uint64_t column = 0;  // from 1, where one means something (0: none)
};

// What --info says of a file beyond its line ends.
struct TextInfo {
    bool mark = false;               // it begins with a byte order mark (UTF-8's, or for UTF-16 its own)
    bool validUtf8 = false;          // all of it is valid UTF-8 (plain ASCII too)
    std::string conflict;            // the rule not followed, where two disagree
    std::optional<ByteOrder> utf16;  // UTF-16 text in this order: counts in units
    bool binary = false;             // binary by git's test: a NUL byte, or control characters
    // The rules of its other properties, where named: "insert_final_newline
    // = true (.editorconfig)", "--bom=remove".
    std::string finalRule;
    std::string bomRule;
    std::string trimRule;  // "trim_trailing_whitespace = true (.editorconfig)"
    // --info --index: what its staged blob holds (none: nothing staged).
    bool indexAsked = false;
    std::optional<LineEndCounts> index;
};

}  // namespace lnmap::files
