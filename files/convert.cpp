#include "files/convert.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "engine/byte_streams.h"
#include "files/editorconfig.h"
#include "files/git_text_test.h"
#include "files/gitattributes.h"
#include "files/metadata.h"
#include "files/system.h"
#include "files/temporary.h"

namespace lnmap::files {

namespace {

// Where a conversion's bytes go: the temporary file, whose writing to disk
// is started as it grows so that the flush before the rename has little
// left to wait for.
struct Output {
    int fd;
    off_t written = 0;
    off_t sentToDisk = 0;  // writing to disk started up to here
    bool writebackFailed = false;

    static constexpr off_t kWritebackStep = 8 << 20;

    // 0, or the error number of the write that failed.
    int write(const unsigned char* from, std::size_t size) {
        const int err = writeAll(
            [this](const unsigned char* at, std::size_t n) -> ssize_t {
                const ssize_t put = sys().write(fd, at, n);
                return put < 0 ? -errno : put;
            },
            from, size);
        if (err != 0) return err;
        written += static_cast<off_t>(size);
        if (written - sentToDisk >= kWritebackStep && !writebackFailed) {
            // Only a hint: a failure shows again in the flush, which is checked.
            writebackFailed = sys().startWriteback(fd, sentToDisk, written - sentToDisk) != 0;
            sentToDisk = written;
        }
        return 0;
    }
};

// A line end as .editorconfig names it.
const char* ruleName(const LineEnd& end) {
    if (end.length == 2) return "crlf";
    return end.bytes[0] == CR ? "cr" : "lf";
}

}  // namespace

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

void Converter::finish(const Target& target, Outcome outcome, const std::string& reason) {
    report_.told(target.shownName(), outcome, reason);
    report_.doneWith();
}

void Converter::settle(const Target& target, Outcome outcome, const std::string& reason) {
    report_.told(target.shownName(), outcome, reason);
    report_.settled();
}

bool Converter::onReadOnlyFilesystem(const Target& target, int at) {
    const Folder& folder = *target.folder;
    std::lock_guard<std::mutex> lock(readOnlyMutex_);
    auto known = readOnly_.find(folder.device);
    if (known != readOnly_.end()) return known->second;
    struct statvfs st {};
    // Where the filesystem can't be asked, converting says what is wrong.
    const bool readOnly = sys().fstatvfs(at, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
    readOnly_.emplace(folder.device, readOnly);
    if (readOnly) {
        report_.warn(folder.path, "on a read-only filesystem: its files are left as they are, each counted as failed");
    }
    return readOnly;
}

bool Converter::chooseTarget(const Target& target, LineEnd& to, std::string& rule, bool& judged) {
    if (settings_.gitattributes) {
        const GitRule& git = target.git;
        switch (git.kind) {
            case GitRule::Kind::failed: finish(target, Outcome::failed, git.source); return false;
            case GitRule::Kind::notText:
                rule = "not text by .gitattributes (" + git.source + ")";
                if (settings_.info) return true;  // told with what it holds
                finish(target, Outcome::notText, "left alone: " + rule);
                return false;
            case GitRule::Kind::text:
            case GitRule::Kind::autoText:
                to = git.end;
                judged = git.kind == GitRule::Kind::autoText;
                rule = std::string(ruleName(to)) + " by " +
                       (git.source.rfind("core.", 0) == 0 ? git.source : ".gitattributes (" + git.source + ")");
                return true;
            case GitRule::Kind::open: break;
        }
    }
    if (settings_.editorconfig) {
        const EndOfLine& given = target.editorconfig;
        if (given.state == EndOfLine::State::failed) {
            finish(target, Outcome::failed, given.error);
            return false;
        }
        if (given.state == EndOfLine::State::found) {
            to = given.end;
            rule = std::string(ruleName(to)) + " by .editorconfig";
            return true;
        }
    }
    if (settings_.toGiven) {
        rule = std::string(ruleName(to)) + " by -t";
    } else if (settings_.info) {
        rule = "no rule";
    } else {
        finish(target, Outcome::noRule);
        return false;
    }
    return true;
}

bool Converter::prepare(const Target& target, JobBuffers& buffers, Prepared& prepared) {
    const HeldFolder folder(*target.folder);
    if (folder.fd() < 0) {
        finish(target, Outcome::failed, folder.error());
        return false;
    }
    if (!settings_.check && !settings_.info && onReadOnlyFilesystem(target, folder.fd())) {
        // Told once for the filesystem; read nothing.
        report_.failedQuietly();
        report_.doneWith();
        return false;
    }
    // The line end this file becomes, and where the tree's rules decide
    // which rule says so.
    LineEnd to = settings_.to;
    std::string rule;
    bool judged = false;  // text=auto: converted only if git's test finds it text
    if ((settings_.gitattributes || settings_.editorconfig) && !chooseTarget(target, to, rule, judged)) return false;
    const LineEndConverter rules(settings_.from, to);
    int fd =
        sys().openat(folder.fd(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ELOOP) {
            finish(target, Outcome::symlink);
        } else {
            finish(target, Outcome::failed, reasonOf(errno));
        }
        return false;
    }
    struct stat st {};
    Outcome outcome = Outcome::failed;
    std::string reason;
    if (sys().fstat(fd, &st) != 0) {
        reason = reasonOf(errno);
    } else if (!S_ISREG(st.st_mode)) {
        outcome = Outcome::notRegular;
    } else if (st.st_nlink > 1 && !settings_.info) {
        outcome = Outcome::hardLinked;
    } else {
        // Read it: whole into the head buffer where it fits. A larger file
        // whose start shows that it changes is converted as it is read on;
        // any other is read through first, counting its line ends, and
        // converted from its start again if it changes.
        LineEndCounter counter;
        GitTextTest textTest;    // with judged: git's test, over the whole file
        std::size_t filled = 0;  // bytes in the head buffer
        bool spilled = false;    // the file did not fit in it
        int readError = 0;
        const std::size_t headSize = buffers.head.size();
        const bool looking = settings_.check || settings_.info || judged;
        for (;;) {
            if (filled == headSize) {
                counter.add(buffers.head.data(), filled);
                if (judged) textTest.add(buffers.head.data(), filled);
                const LineEndCounts sofar = counter.counts(false);
                if (!spilled && !looking && rules.changes(sofar) && (!sofar.nul || settings_.convertBinary)) {
                    return convert(target, folder.fd(), fd, st, to, buffers, ContentSource::headFirst, headSize,
                                   prepared);
                }
                filled = 0;
                spilled = true;
                if (sofar.nul && !settings_.convertBinary && !settings_.info) break;  // binary: no need to read on
            }
            ssize_t got = sys().read(fd, buffers.head.data() + filled, headSize - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                readError = errno;
                break;
            }
            if (got == 0) break;
            report_.read(static_cast<std::uint64_t>(got));
            filled += static_cast<std::size_t>(got);
            // Read to the size it had when opened: taken as whole, without a
            // read to see the end. A file that grows later has changed, and
            // commit leaves it.
            if (!spilled && static_cast<off_t>(filled) == st.st_size && filled < headSize) break;
        }
        counter.add(buffers.head.data(), filled);
        if (judged) textTest.add(buffers.head.data(), filled);
        const LineEndCounts counts = counter.counts();
        if (judged && readError == 0 && !textTest.isText(counts)) {
            rule = "not text by git's test (text=auto)";
            if (!settings_.info) outcome = Outcome::notText;
        }
        if (outcome == Outcome::notText) {
            reason = "left alone: " + rule;
        } else if (readError != 0) {
            reason = "reading: " + reasonOf(readError);
        } else if (settings_.info) {
            sys().close(fd);
            report_.holds(target.shownName(), counts, rule);
            report_.doneWith();
            return false;
        } else if (counts.nul && !settings_.convertBinary) {
            outcome = Outcome::binary;
        } else if (!rules.changes(counts)) {
            outcome = Outcome::unchanged;
        } else if (settings_.check) {
            outcome = Outcome::wouldChange;
            reason = lineEndsHeld(counts);
            if (!rule.empty()) reason += "; " + rule;
        } else {
            return convert(target, folder.fd(), fd, st, to, buffers,
                           spilled ? ContentSource::again : ContentSource::whole, filled, prepared);
        }
    }
    sys().close(fd);
    finish(target, outcome, reason);
    return false;
}

// Converts the file into a new temporary file beside it, from its head
// buffer and then, where the head was not all of it, from the file: read on
// after the head, or read again from its start.
std::string Converter::writeConversion(int fd, LineEnd to, JobBuffers& buffers, ContentSource source,
                                       std::size_t headBytes, int out, bool& binary) {
    LineEndConverter converter(settings_.from, to);
    Output output{out};
    unsigned char* const made = buffers.block.data();
    const std::size_t step = (buffers.block.size() - 2) / 2;  // the input whose output fits in the block
    auto feed = [&](const unsigned char* from, std::size_t size) -> int {
        for (std::size_t n; size > 0; from += n, size -= n) {
            n = std::min(size, step);
            if (int err = output.write(made, converter.convert(from, n, made)); err != 0) return err;
        }
        return 0;
    };
    auto interrupted = [&] { return stop_.load(std::memory_order_relaxed) != 0; };
    if (source != ContentSource::again) {
        if (int err = feed(buffers.head.data(), headBytes); err != 0) return "writing: " + reasonOf(err);
    }
    if (source != ContentSource::whole) {
        // Read on a step at a time, so that the step read, its output and
        // the write's copy of it stay in the processor's nearest caches.
        off_t at = 0;
        for (;;) {
            if (interrupted()) return "interrupted";
            ssize_t got = source == ContentSource::again ? sys().pread(fd, buffers.head.data(), step, at)
                                                         : sys().read(fd, buffers.head.data(), step);
            if (got < 0) {
                if (errno == EINTR) continue;
                return "reading: " + reasonOf(errno);
            }
            if (got == 0) break;
            const auto n = static_cast<std::size_t>(got);
            at += got;
            if (source == ContentSource::headFirst) {
                report_.read(n);  // read for the first time
                if (!settings_.convertBinary && std::memchr(buffers.head.data(), 0, n) != nullptr) {
                    binary = true;
                    return "binary";
                }
            }
            if (int err = feed(buffers.head.data(), n); err != 0) return "writing: " + reasonOf(err);
        }
    }
    if (interrupted()) return "interrupted";
    if (int err = output.write(made, converter.finish(made)); err != 0) return "writing: " + reasonOf(err);
    return {};
}

// Writes the converted content to a new temporary file beside the original
// and gives it the original's metadata; flushes it in --flush=file. The
// original stays open, so that its blocks are freed when it is closed after
// the rename, not by the rename itself.
bool Converter::convert(const Target& target, int folder, int fd, const struct stat& st, LineEnd to,
                        JobBuffers& buffers, ContentSource source, std::size_t headBytes, Prepared& prepared) {
    // A file without a name where the filesystem makes one, named only
    // when it is complete: a kill meanwhile leaves nothing behind.
    std::string temporary;  // empty while it has no name
    // Made with the original's mode where that grants nobody more than the
    // original does, which most files then keep without a chmod: its
    // owner's bits and what all may read or run. Until the chown the group
    // is the creator's, so it gets no more than all; write for group or
    // others waits for the chmod.
    const mode_t early = (st.st_mode & 0700) | (st.st_mode & 0005) | ((st.st_mode & 0005) << 3);
    int out = sys().openUnnamed(folder, early);
    if (out < 0) {
        out = underNewTemporaryName(temporary, [&](const char* name) {
            return sys().openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, early);
        });
    }
    if (out < 0) {
        finish(target, Outcome::failed, "creating a temporary file beside it: " + reasonOf(errno));
        sys().close(fd);
        return false;
    }

    bool binary = false;
    std::string reason = writeConversion(fd, to, buffers, source, headBytes, out, binary);
    // The original's owner and group (chown first: it clears set-ID bits and
    // capabilities), extended attributes, mode and, if asked, times.
    struct stat now {};
    bool attributesChanged = false;
    if (reason.empty() && sys().fstat(out, &now) != 0) reason = "writing: " + reasonOf(errno);
    if (reason.empty() && (now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        sys().fchown(out, st.st_uid, st.st_gid) != 0) {
        reason = "can't keep owner and group: " + reasonOf(errno);
    }
    if (reason.empty()) {
        if (int err = copyAttributes(fd, out, attributesChanged); err != 0)
            reason = "can't keep extended attributes: " + reasonOf(err);
    }
    // An access ACL set or removed above changes the mode: then it is set
    // again, as where the mode made (or the umask) differs.
    if (reason.empty() && (attributesChanged || (now.st_mode & 07777) != (st.st_mode & 07777)) &&
        sys().fchmod(out, st.st_mode & 07777) != 0)
        reason = "can't keep the mode: " + reasonOf(errno);
    if (reason.empty() && settings_.preserveTimes) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (sys().futimens(out, times) != 0) reason = "can't keep the times: " + reasonOf(errno);
    }
    if (reason.empty() && settings_.flush == Flush::file && sys().fsync(out) != 0) {
        reason = "flushing to disk: " + reasonOf(errno);
    }
    // In batches the temporary file stays open until its own flush, which
    // tells the write-back errors of this file alone; one without a name
    // until it is given one.
    const bool keepOpen = reason.empty() && (settings_.flush == Flush::batch || temporary.empty());
    if (!keepOpen && sys().close(out) != 0 && reason.empty()) reason = "writing: " + reasonOf(errno);
    if (!reason.empty()) {
        const bool removed = temporary.empty() || removeTemporary(target, temporary);
        sys().close(fd);
        if (binary && !removed) {
            // Left alone, but not as it was: a temporary file stays beside it.
            finish(target, Outcome::failed, "holds a NUL byte; its temporary file stays");
        } else if (binary) {
            finish(target, Outcome::binary);
        } else {
            finish(target, Outcome::failed, reason);
        }
        return false;
    }
    prepared.fd = fd;
    prepared.temporaryFd = keepOpen ? out : -1;
    prepared.target = target;
    prepared.temporary = std::move(temporary);
    prepared.original = st;
    report_.written();
    return true;
}

}  // namespace lnmap::files
