// Converting one file in place, in two steps. prepare takes the file's rule
// (file_rule.h), reads it (inspect.h), decides what becomes of it
// (decision.h), and where it changes writes the new content
// (stream_conversion.h) to a temporary file beside it (temporary.h), with
// the original's metadata (metadata.h).
// commit takes a batch of such files, flushes them to disk, and renames each
// over its original unless the original changed meanwhile; then flushes the
// folders. A kill at any moment leaves each name with its old or its new
// content, whole.
//
// The room replace/: a file replaced in place; it includes every room but
// index/ and the program's own files at the top of files/.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"
#include "files/decide/decision.h"
#include "files/find/target.h"
#include "files/git/git_index.h"
#include "files/replace/closer.h"
#include "files/report/report.h"
#include "files/system/descriptor.h"
#include "files/system/system.h"
#include "files/text/stream_conversion.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// A converted file waiting to replace its original.
struct Prepared {
    Target target;
    std::string temporary;  // its name in the target's folder; empty while it has none
    FileStatus original{};  // the original as it was read
    int fd = -1;            // the original, open until it is replaced or left
    int temporaryFd = -1;   // the temporary file, open until it is flushed (in batches) or named
};

// The most replaced originals the closing threads hold where the descriptor
// limit sets none; else an eighth of the limit (budgetFor in run.cpp).
inline constexpr std::size_t kMostClosing = 65536;

class Converter {
public:
    // stop, once nonzero, ends the work early: files being written are
    // abandoned and nothing more is renamed.
    // closing: the most replaced originals held for the closing threads.
    // index: where given, what git has staged (text=auto's rule reads it).
    Converter(const Settings& settings, Report& report, const std::atomic<int>& stop,
              std::size_t closing = kMostClosing, GitIndex* index = nullptr);

    // Reads the file and tells report what became of it, unless it now
    // waits in a temporary file for commit (true, with prepared filled in):
    // every file is told once, here or by commit.
    bool prepare(const Target& target, JobBuffers& buffers, Prepared& prepared);
    // Replaces the originals of a batch of prepared files and tells report.
    void commit(std::vector<Prepared>& batch);
    // Removes the temporary files of a batch; the originals stay.
    void abandon(std::vector<Prepared>& batch);

private:
    // What becomes of the file: opened, read and decided; where it is
    // converted (act convert), written to its temporary file, prepared
    // filled in.
    Decision examine(const Target& target, JobBuffers& buffers, Prepared& prepared);
    // Writes the new content of the file open at original (which st
    // describes) to a new file beside it, with its metadata; flushes it
    // with --flush=file. Act convert with prepared filled in; else what
    // became of it, its descriptors closed.
    Decision writeNew(const Target& target, int folder, Descriptor original, const FileStatus& st,
                      const StreamConversion& how, JobBuffers& buffers, Prepared& prepared);
    // The steps of commit.
    void syncFilesystems(const std::vector<Prepared>& batch);
    std::string replaceOriginal(Prepared& p, bool batched);
    void flushFolders(const std::vector<const Prepared*>& renamed, bool batched);
    // Counts a file of a batch left as it was because the run stopped.
    void settleStopped(const Target& target, bool temporaryRemoved);
    // Tells what became of a file that was written and waited for its flush.
    void settle(const Target& target, Outcome outcome, const std::string& reason = {});
    // Removes a file's temporary file; false where it stays (told, not
    // counted: the file itself is counted as failed).
    bool removeTemporary(const Target& target, const std::string& temporary);
    // Whether the target's folder (open at at) is on a read-only filesystem: told once
    // for each such filesystem, looked up once for each.
    bool onReadOnlyFilesystem(const Target& target, int at);

    const Settings& settings_;
    Report& report_;
    const std::atomic<int>& stop_;
    GitIndex* index_;
    std::mutex readOnlyMutex_;
    std::map<FileDevice, bool> readOnly_;  // by device: whether read-only
    Closer closer_;
};

}  // namespace lnmap::files
