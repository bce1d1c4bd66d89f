#include "files/replace/convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/decide/findings.h"
#include "files/replace/metadata.h"
#include "files/replace/temporary.h"
#include "files/rules/file_rule.h"
#include "files/system/system.h"
#include "files/text/file_kinds.h"
#include "files/text/inspect.h"
#include "files/text/text_encoding.h"

namespace lnmap::files {

Converter::Converter(const Settings& settings, Report& report, const std::atomic<int>& stop, std::size_t closing)
    : settings_(settings), report_(report), stop_(stop), closer_(kClosingThreads, closing) {}

bool Converter::removeTemporary(const Target& target, const std::string& temporary) {
    const HeldFolder folder(*target.folder);
    std::string failure;
    if (folder.fd() < 0) {
        failure = folder.error();
    } else if (sys().unlinkat(folder.fd(), temporary.c_str(), 0) != 0) {
        failure = reasonOf(errno);
    }
    // Told here, counted with the file it was made for.
    if (!failure.empty())
        report_.warn(target.folder->pathOf(temporary), "can't remove this temporary file: " + failure);
    return failure.empty();
}

bool Converter::finish(const Target& target, Outcome outcome, const std::string& reason) {
    report_.told(target.path(), outcome, reason);
    report_.doneWith();
    return false;
}

void Converter::settle(const Target& target, Outcome outcome, const std::string& reason) {
    report_.told(target.path(), outcome, reason);
    report_.settled();
}

bool Converter::onReadOnlyFilesystem(const Target& target, int at) {
    const Folder& folder = *target.folder;
    std::lock_guard<std::mutex> lock(readOnlyMutex_);
    auto known = readOnly_.find(folder.device);
    if (known != readOnly_.end()) return known->second;
    FilesystemStatus st{};
    // Where the filesystem can't be asked, converting says what is wrong.
    const bool readOnly = sys().fstatvfs(at, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
    readOnly_.emplace(folder.device, readOnly);
    if (readOnly) {
        report_.warn(folder.path, "on a read-only filesystem: its files are left as they are, each counted as failed");
    }
    return readOnly;
}

bool Converter::prepare(const Target& target, JobBuffers& buffers, Prepared& prepared) {
    const HeldFolder folder(*target.folder);
    if (folder.fd() < 0) return finish(target, Outcome::failed, folder.error());
    if (!settings_.check && !settings_.info && onReadOnlyFilesystem(target, folder.fd())) {
        // Told once for the filesystem; read nothing.
        report_.failedQuietly();
        report_.doneWith();
        return false;
    }
    // Each job asks the .editorconfig files for its own files: the library
    // keeps no state between calls (HACKING.md).
    const EditorconfigRule editorconfig =
        settings_.editorconfig ? editorconfigRuleOf(target.folder->absolutePathOf(target.name)) : EditorconfigRule{};
    FileRule rule = ruleOf(settings_, target.git, editorconfig);
    if (!rule.read) return finish(target, rule.outcome, rule.reason);

    Descriptor original(
        sys().openat(folder.fd(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!original.open()) {
        return errno == ELOOP ? finish(target, Outcome::symlink) : finish(target, Outcome::failed, reasonOf(errno));
    }
    FileStatus st{};
    if (sys().fstat(original.get(), &st) != 0) return finish(target, Outcome::failed, reasonOf(errno));
    if (!S_ISREG(st.st_mode)) return finish(target, Outcome::notRegular);
    if (st.st_nlink > 1 && !settings_.info) return finish(target, Outcome::hardLinked);

    // A mark is added only to valid UTF-8: all of the file is read first.
    const bool addingMark = rule.bom == Edge::add;
    const Looking looking{settings_.from,
                          rule.to,
                          settings_.check || settings_.info || rule.judged || addingMark,
                          rule.judged,
                          settings_.convertBinary,
                          settings_.info,
                          settings_.info || addingMark,
                          settings_.check && settings_.format != Format::names,
                          rule.encoding};
    const Inspection seen = inspect(original.get(), st, looking, buffers, report_);
    StreamConversion how{settings_.from, rule.to, settings_.convertBinary, ContentSource::headFirst, seen.filled};
    // A UTF-8 mark removed is left out; a mark kept is no text.
    const bool dropMark = !seen.utf16 && rule.bom == Edge::remove && seen.mark;
    how.skip = dropMark ? kUtf8MarkSize : 0;
    how.markBytes = !seen.mark || dropMark ? 0 : seen.utf16 ? kUtf16MarkSize : kUtf8MarkSize;
    how.finalLineEnd = rule.finalLineEnd;
    how.utf16 = seen.utf16;
    how.order = seen.order;
    if (seen.convertNow) return writeNew(target, folder.fd(), std::move(original), st, how, buffers, prepared);
    if (seen.notText) {
        rule.words = "not text by git's test (text=auto)";
        if (!settings_.info) return finish(target, Outcome::notText, "left alone: " + rule.words);
    }
    if (seen.readError != 0) return finish(target, Outcome::failed, "reading: " + reasonOf(seen.readError));
    if (settings_.info) {
        report_.holds(
            target.path(), seen.counts, rule.words,
            {seen.mark, seen.validUtf8, rule.conflict, seen.utf16 ? std::optional(seen.order) : std::nullopt});
        report_.doneWith();
        return false;
    }
    if (seen.counts.nul && !settings_.convertBinary) return finish(target, Outcome::binary);
    const EdgeChanges edges = edgeChangesOf(rule, seen.counts, seen.mark, seen.validUtf8, seen.utf16);
    if (edges.notUtf8) return finish(target, Outcome::notUtf8);
    std::string against;  // where the rules disagree, said beside the one followed
    if (!rule.conflict.empty()) against = rule.words + ", against " + rule.conflict;
    if (!conversionChanges(settings_.from, rule.to, seen.counts) && !edges.any())
        return finish(target, Outcome::unchanged, against);
    if (settings_.check) {
        std::string held = lineEndsHeld(seen.counts);
        if (!rule.words.empty()) held += "; " + (against.empty() ? rule.words : against);
        for (const Finding& edge : edgeFindingsOf(rule, seen.counts, edges)) held += "; " + edge.message;
        report_.wouldChange(target.path(), held, findingsOf(rule, seen, edges, settings_.from));
        report_.doneWith();
        return false;
    }
    how.addMark = edges.addMark;
    how.source = seen.spilled ? ContentSource::again : ContentSource::whole;
    return writeNew(target, folder.fd(), std::move(original), st, how, buffers, prepared);
}

// The original stays open, so that its blocks are freed when it is closed
// after the rename, not by the rename itself.
bool Converter::writeNew(const Target& target, int folder, Descriptor original, const FileStatus& st,
                         const StreamConversion& how, JobBuffers& buffers, Prepared& prepared) {
    std::string temporary;  // empty while it has no name
    Descriptor out(makeTemporaryFile(folder, earlyModeOf(st.st_mode), temporary));
    if (!out.open()) return finish(target, Outcome::failed, "creating a temporary file beside it: " + reasonOf(errno));

    bool binary = false;
    std::string reason = writeConversion(how, original.get(), out.get(), buffers, report_, stop_, binary);
    if (reason.empty()) reason = keepMetadata(original.get(), st, out.get(), settings_.preserveTimes);
    if (reason.empty() && settings_.flush == Flush::file && sys().fsync(out.get()) != 0) {
        reason = "flushing to disk: " + reasonOf(errno);
    }
    // In batches the temporary file stays open until its own flush, which
    // tells the write-back errors of this file alone; one without a name
    // until it is given one.
    const bool keepOpen = reason.empty() && (settings_.flush == Flush::batch || temporary.empty());
    if (!keepOpen) {
        if (int err = out.close(); err != 0 && reason.empty()) reason = "writing: " + reasonOf(err);
    }
    if (!reason.empty()) {
        const bool removed = temporary.empty() || removeTemporary(target, temporary);
        // Left alone, but not as it was where a temporary file stays beside it.
        if (binary && !removed) return finish(target, Outcome::failed, "holds a NUL byte; its temporary file stays");
        return binary ? finish(target, Outcome::binary) : finish(target, Outcome::failed, reason);
    }
    prepared.fd = original.release();
    prepared.temporaryFd = out.release();
    prepared.target = target;
    prepared.temporary = std::move(temporary);
    prepared.original = st;
    report_.written();
    return true;
}

}  // namespace lnmap::files
