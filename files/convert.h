// Converting one file in place, in two steps. prepare reads the file, decides
// what becomes of it, and where it changes writes the new content to a
// temporary file beside it, with the original's owner, group, mode, extended
// attributes (ACLs and security labels among them) and, if asked, times.
// commit takes a batch of such files, flushes them to disk, and renames each
// over its original unless the original changed meanwhile; then flushes the
// folders. A kill at any moment leaves each name with its old or its new
// content, whole.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/line_end_converter.h"
#include "files/closer.h"
#include "files/report.h"
#include "files/settings.h"
#include "files/walk.h"

namespace lnmap::files {

// Where a conversion reads a file: all of it in the head buffer, its start
// there and the rest read on, or the file again from its start.
enum class ContentSource { whole, headFirst, again };

// One job's buffers, used again for each file it converts: the start of a
// file (all of a small one), and the converter's output block.
struct JobBuffers {
    static constexpr std::size_t kHeadSize = 1 << 20;
    static constexpr std::uint32_t kBlockSize = 1 << 19;
    std::vector<unsigned char> head = std::vector<unsigned char>(kHeadSize);
    std::vector<unsigned char> block = std::vector<unsigned char>(kBlockSize);
};

// A converted file waiting to replace its original.
struct Prepared {
    Target target;
    std::string temporary;    // its name in the target's folder; empty while it has none
    struct stat original {};  // the original as it was read
    int fd = -1;              // the original, open until it is replaced or left
    int temporaryFd = -1;     // the temporary file, open until it is flushed (in batches) or named
};

// The most replaced originals the closing threads hold where the descriptor
// limit sets none; else a quarter of the limit.
inline constexpr std::size_t kMostClosing = 65536;

class Converter {
public:
    // stop, once nonzero, ends the work early: files being written are
    // abandoned and nothing more is renamed.
    // closing: the most replaced originals held for the closing threads.
    Converter(const Settings& settings, Report& report, const std::atomic<int>& stop,
              std::size_t closing = kMostClosing);

    // Reads the file and tells report what became of it, unless it now
    // waits in a temporary file for commit (true, with prepared filled in).
    bool prepare(const Target& target, JobBuffers& buffers, Prepared& prepared);
    // Replaces the originals of a batch of prepared files and tells report.
    void commit(std::vector<Prepared>& batch);
    // Removes the temporary files of a batch; the originals stay.
    void abandon(std::vector<Prepared>& batch);

private:
    // The line end the tree's rules give the file, and which rule (for
    // --info, -v and --check -v); judged where git's test for text decides
    // too. false where the file is left (and told).
    bool chooseTarget(const Target& target, LineEnd& to, std::string& rule, bool& judged);
    bool convert(const Target& target, int folder, int fd, const struct stat& st, LineEnd to, JobBuffers& buffers,
                 ContentSource source, std::size_t headBytes, Prepared& prepared);
    // Empty, or why the conversion failed (binary set where a NUL byte
    // turned up in what was read on).
    std::string writeConversion(int fd, LineEnd to, JobBuffers& buffers, ContentSource source, std::size_t headBytes,
                                int out, bool& binary);
    // Tells what became of a file the converter is done with; settle, of a
    // file that was written and waited for its flush.
    void finish(const Target& target, Outcome outcome, const std::string& reason = {});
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
    std::mutex readOnlyMutex_;
    std::map<dev_t, bool> readOnly_;  // by device: whether read-only
    Closer closer_;
};

}  // namespace lnmap::files
