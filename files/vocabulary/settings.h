// What lnmap-files was asked to do, as its command line says it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"

namespace lnmap::files {

// How converted files reach the disk before they replace the originals: a
// batch of files with one filesystem sync for all of them, or each file with
// its own fsync.
enum class Flush { batch, file };

// What becomes of something at a file's edge (a UTF-8 byte order mark at its
// start, the line end at its end): kept as it is, added where missing, or
// removed where present.
enum class Edge { keep, add, remove };
// A value of the command line's with its name there.
template <class Value>
struct Named {
    const char* name;
    Value value;
};
// The edges' names, as --bom and --final-line-end take them and messages
// give them.
inline constexpr Named<Edge> kEdgeNames[] = {{"keep", Edge::keep}, {"add", Edge::add}, {"remove", Edge::remove}};

// The units a file's line ends are read in: bytes (ASCII, UTF-8 and any
// 8-bit text), or UTF-16 code units in one byte order, or UTF-16 in the
// order its byte order mark gives.
enum class Encoding { bytes, utf16le, utf16be, utf16 };

// What a run does with each file: converts it, judges it (--check), or
// tells what it holds (--info, --json).
enum class Mode { convert, check, info, json };

// How --check lists the files that would change: their names, or one line a
// finding in the compilers' form (FILE:LINE: message) or as GitHub's
// workflow commands.
enum class Format { names, gnu, github };

struct Settings {
    unsigned from = kAnyLineEnd;  // the kinds of line end converted (LineEndKind)
    LineEnd to = kLfLineEnd;
    bool toGiven = false;        // -t was given: the target where no rule gives one
    bool editorconfig = false;   // each file's target from the .editorconfig files above it
    bool gitattributes = false;  // each file's target as git gives it in the working tree
    bool recursive = false;
    bool crossFilesystems = false;  // walk into folders on other filesystems
    bool includeVcs = false;        // walk into .git, .hg and .svn
    bool noIgnore = false;          // walk what git ignores too
    bool exitChanged = false;       // --exit-changed: status 1 where a file was converted
    bool convertBinary = false;     // convert files that hold NUL bytes too (keeping them)
    bool followSymlinks = false;    // convert the targets of links named as operands
    bool preserveTimes = false;
    Mode mode = Mode::convert;
    bool index = false;  // the blobs git has staged for the paths are the source, not the files
    bool verbose = false;
    Edge bom = Edge::keep;           // --bom: where no rule gives a charset
    Edge finalLineEnd = Edge::keep;  // --final-line-end: where no rule gives insert_final_newline
    bool whitespace = false;         // --whitespace: git's whitespace classes checked
    bool fixIndentation = false;     // --fix-indentation: .editorconfig's indent_style rewritten
    bool trimBlanks = false;         // --trailing-whitespace=remove: where no rule gives trim_trailing_whitespace
    // --keep-markdown-breaks: the name patterns of the files whose Markdown
    // hard breaks stay where trailing blanks go (empty: none).
    std::vector<std::string> markdownBreaks;
    Format format = Format::names;
    Encoding encoding = Encoding::bytes;  // --encoding: where no rule names one
    bool nullNames = false;               // -z: --check's names each end with a NUL
    unsigned jobs = 0;                    // 0: the processors this process may use
    Flush flush = Flush::batch;
    std::string files0From;  // empty: none; "-": standard input
    // --exclude's patterns, and the files of --exclude-from.
    std::vector<std::string> excludes;
    std::vector<std::string> excludeFrom;
    std::vector<std::string> operands;
    // Files a job gathers before it flushes and renames them together
    // (--batch), and the bytes after which it does so sooner (not on the
    // command line).
    std::size_t batchFiles = 4096;
    std::uint64_t batchBytes = 256ULL << 20;

    bool checking() const { return mode == Mode::check; }
    // --info or --json: nothing converted, each file told as it is.
    bool telling() const { return mode == Mode::info || mode == Mode::json; }
    bool converting() const { return mode == Mode::convert; }

    // Whether the command line names a property other than the line end.
    bool namesAnotherProperty() const {
        return bom != Edge::keep || finalLineEnd != Edge::keep || trimBlanks || whitespace;
    }
};

}  // namespace lnmap::files
