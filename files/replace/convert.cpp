#include "files/replace/convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/facts/inspect.h"
#include "files/replace/metadata.h"
#include "files/replace/temporary.h"
#include "files/rules/file_rule.h"
#include "files/system/system.h"

namespace lnmap::files {

Converter::Converter(const Settings& settings, Report& report, const std::atomic<int>& stop, std::size_t closing,
                     GitIndex* index)
    : settings_(settings), report_(report), stop_(stop), index_(index), closer_(kClosingThreads, closing) {}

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

void Converter::settleStopped(const Target& target, bool temporaryRemoved) {
    // Told once for all such files; one whose temporary file stays is told
    // on its own.
    if (temporaryRemoved) {
        report_.interrupted();
        report_.settled();
    } else {
        settle(target, Outcome::failed, "interrupted; left as it is");
    }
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
    const Decision decision = examine(target, buffers, prepared);
    if (decision.act == Decision::Act::convert) {
        if (!decision.reason.empty()) report_.note(target.path(), decision.reason);
        if (!decision.notAsRules.empty()) report_.notAsRules(target.path(), decision.notAsRules);
        report_.written();
        return true;
    }
    tell(report_, target.path(), decision, target.origin);
    report_.doneWith();
    return false;
}

Decision Converter::examine(const Target& target, JobBuffers& buffers, Prepared& prepared) {
    const HeldFolder folder(*target.folder);
    if (folder.fd() < 0) return Decision::told(Outcome::failed, folder.error());
    if (!settings_.checking() && !settings_.telling() && onReadOnlyFilesystem(target, folder.fd())) {
        Decision readOnly;  // told once for the filesystem; read nothing
        readOnly.act = Decision::Act::quietFailure;
        return readOnly;
    }
    // Each job asks the .editorconfig files for its own files: the library
    // keeps no state between calls (HACKING.md).
    const EditorconfigRule editorconfig =
        settings_.editorconfig ? editorconfigRuleOf(target.folder->absolutePathOf(target.name)) : EditorconfigRule{};
    const FileRule rule = ruleOf(settings_, target.git, editorconfig, target.name);
    if (!rule.read) return Decision::told(rule.outcome, rule.reason);

    Descriptor original(
        sys().openat(folder.fd(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!original.open()) {
        return errno == ELOOP ? Decision::told(Outcome::symlink) : Decision::told(Outcome::failed, reasonOf(errno));
    }
    FileStatus st{};
    if (sys().fstat(original.get(), &st) != 0) return Decision::told(Outcome::failed, reasonOf(errno));
    if (!S_ISREG(st.st_mode)) return Decision::told(Outcome::notRegular);
    // Converting leaves a file of several links alone; --check still judges it.
    const bool hardLinked = st.st_nlink > 1;
    if (hardLinked && !settings_.telling() && !settings_.checking()) return Decision::told(Outcome::hardLinked);

    Looking looking = lookingFor(settings_, rule, stop_);
    looking.readAgainAt = true;  // opened here, read from its start
    const Inspection seen = inspect(original.get(), st, looking, buffers, report_);
    const auto staged = [this, &target](std::string& error) {
        // Only a staged file has a staged copy to read.
        return index_ != nullptr && target.git.staged
                   ? index_->holdsCr(target.folder->absolutePathOf(target.name), error)
                   : 0;
    };
    Decision decision = decide(settings_, rule, seen, staged);
    if (decision.act == Decision::Act::holds && settings_.index && index_ != nullptr) {
        // Beside what the file holds, what git has staged for it.
        LineEndCounts counts;
        std::string error;
        const int found = index_->stagedCounts(target.folder->absolutePathOf(target.name), counts, error);
        if (found < 0) return Decision::told(Outcome::failed, error);
        decision.text.indexAsked = true;
        if (found == 1) decision.text.index = counts;
    }
    if (hardLinked && decision.act == Decision::Act::wouldChange)
        decision.reason += "; has more than one hard link, so converting leaves it alone";
    if (decision.act != Decision::Act::convert) return decision;
    Decision written = writeNew(target, folder.fd(), std::move(original), st, decision.how, buffers, prepared);
    if (written.act == Decision::Act::convert) written.notAsRules = decision.notAsRules;
    return written;
}

// The original stays open, so that its blocks are freed when it is closed
// after the rename, not by the rename itself.
Decision Converter::writeNew(const Target& target, int folder, Descriptor original, const FileStatus& st,
                             const StreamConversion& how, JobBuffers& buffers, Prepared& prepared) {
    std::string temporary;  // empty while it has no name
    Descriptor out(makeTemporaryFile(folder, earlyModeOf(st.st_mode), temporary));
    if (!out.open()) return Decision::told(Outcome::failed, "creating a temporary file beside it: " + reasonOf(errno));

    std::string reason = keepInodeFlags(original.get(), out.get());
    const Written written = reason.empty() ? writeConversion(how, original.get(), out.get(), buffers, report_, stop_)
                                           : Written{.end = Written::End::failed, .reason = reason, .bytesIn = 0};
    const bool binary = written.end == Written::End::binary;
    reason = written.why();  // binary: what made it so
    // Read short of the size it had when opened, or past it: not the file
    // its metadata describes.
    if (reason.empty() && written.bytesIn != static_cast<std::uint64_t>(st.st_size))
        reason = "changed while it was converted; left as it is";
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
        if (binary && !removed) return Decision::told(Outcome::failed, reason + "; its temporary file stays");
        if (written.end == Written::End::interrupted && removed) {
            Decision stopped;
            stopped.act = Decision::Act::interrupted;
            return stopped;
        }
        if (binary)
            return Decision::told(Outcome::binary, written.reason == kHoldsNul
                                                       ? std::string()
                                                       : "left alone: " + reason +
                                                             " (binary by git's test; --convert-binary converts it)");
        return Decision::told(Outcome::failed, reason);
    }
    prepared.fd = original.release();
    prepared.temporaryFd = out.release();
    prepared.target = target;
    prepared.temporary = std::move(temporary);
    prepared.original = st;
    Decision converted;
    converted.act = Decision::Act::convert;
    return converted;
}

}  // namespace lnmap::files
