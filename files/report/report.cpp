/*
 * Turns what jobs say of each file into lines on standard output or standard error, tallies, a
 * progress line, a final summary and an exit status. Methods that print take one mutex, wipe the
 * progress line if one is showing, and then write, so lines from several threads stay whole.
 * Outcomes that need no line, and the counts of bytes and finished files, go to atomics without
 * that lock. A write that finds its pipe closed stores SIGPIPE in the shared stop flag. The
 * summary and the exit status are drawn from the same tallies, so they are meant for after the
 * last job.
 */
#include "files/report/report.h"

#include <time.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <iterator>

#include "cli/exit_status.h"
#include "files/encoding/text_encoding.h"
#include "files/report/json.h"
#include "files/report/shown_name.h"

namespace lnmap::files {

namespace {

// The monotonic clock does not jump when the system's time is set, so the difference of two
// readings is a true span. One reading alone is not a time of day. 5 s and 250000000 ns give 5.25.
double nowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How -v lists each outcome, and how a left-alone file is reported without it.
const char* const kListed[] = {
    "converted",
    "unchanged",
    "would change",
    "left alone: holds a NUL byte (binary; --convert-binary converts it)",
    "left alone: has more than one hard link",
    "left alone: symbolic link",
    "left alone: not a regular file",
    "left alone: a temporary file of lnmap-files left by an interrupted run",
    "left alone: no rule names a property of it (-t gives its line end)",
    "left alone: not text by .gitattributes",
    "left alone: not valid UTF-8, so no byte order mark is added",
    "left alone: ignored by git (--no-ignore walks it)",
    "left alone: excluded (--exclude)",
    "failed",
};
// This checks the number of entries only. Outcome's value is the index, so the texts must also
// stand in the order of the enum, or a file would be listed under another outcome's words.
static_assert(std::size(kListed) == static_cast<std::size_t>(Outcome::kOutcomes), "a listing for each outcome");

// Text as GitHub's workflow commands take it: %, CR and LF escaped
// everywhere, : and , too in a command's properties.
std::string github(const std::string& text, bool property) {
    // Each character is looked at once, so the % of an escape just added is not escaped again.
    // "a:b%" becomes "a%3Ab%25" as a property and "a:b%25" as a message.
    std::string s;
    for (char c : text) {
        switch (c) {
            case '%': s += "%25"; break;
            case '\r': s += "%0D"; break;
            case '\n': s += "%0A"; break;
            case ':': s += property ? "%3A" : ":"; break;
            case ',': s += property ? "%2C" : ","; break;
            default: s += c;
        }
    }
    return s;
}

// Decimal megabytes, not units of 1048576: 2500000 bytes give 2.5.
double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

// Members are set in the order the class declares them, not the order written here. notesTerminal_
// reads notes_ and both terminal flags, so it must stay declared after them. Notes go to standard
// error beside JSON Lines or a converted stream, which leaves standard output to the data alone.
Report::Report(const Telling& telling)
    : verbose_(telling.verbose),
      check_(telling.check),
      progress_(telling.progress),
      listing_(telling.listing),
      format_(telling.format),
      nullNames_(telling.nullNames),
      exitChanged_(telling.exitChanged),
      notes_(telling.listing == Listing::json || telling.listing == Listing::stream ? stderr : stdout),
      outTerminal_(telling.outTerminal),
      errTerminal_(telling.errTerminal),
      notesTerminal_(notes_ == stderr ? errTerminal_ : outTerminal_),
      stop_(telling.stop),
      startSeconds_(nowSeconds()) {}

// Returns to the start of the line and erases it. The flag keeps these control codes out of
// standard error when no progress line is showing, as when it goes to a log.
void Report::clearLine() {
    if (lineShown_) {
        (void)std::fputs("\r\033[K", stderr);
        lineShown_ = false;
    }
}

void Report::endOnClosedPipe(FILE* stream) {
#ifdef SIGPIPE
    // ferror tells that a write to this stream failed, and errno tells a closed pipe from other
    // causes such as a full disk. errno holds only until another call changes it, so this belongs
    // right after the write. Without a stop flag a closed pipe is passed over.
    if (stop_ != nullptr && std::ferror(stream) != 0 && errno == EPIPE) stop_->store(SIGPIPE);
#else
    (void)stream;
#endif
}

// Failures and files that would change are told even without -v. Converted, unchanged and not-text
// files are then only counted, whatever their origin. For the other outcomes the origin decides: a
// symbolic link the walk found is silent, the same link named as an operand is told.
bool Report::untold(Outcome outcome, Origin origin) const {
    if (verbose_) return false;
    switch (outcome) {
        case Outcome::failed:
        case Outcome::wouldChange: return false;
        case Outcome::converted:
        case Outcome::unchanged:
        case Outcome::notText: return true;
        default: return origin == Origin::found;
    }
}

void Report::told(const std::string& name, Outcome outcome, const std::string& reason, Origin origin) {
    const bool named = origin == Origin::named;
    // Counted alone, without the lock every job would take for each file.
    if (untold(outcome, origin)) {
        counts_[static_cast<int>(outcome)].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Still an atomic increment, though the mutex is held: another thread may be raising the same
    // count on the path above, which takes no lock.
    ++counts_[static_cast<int>(outcome)];
    clearLine();
    const char* what = kListed[static_cast<int>(outcome)];
    switch (outcome) {
        case Outcome::failed:
            (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(), reason.c_str());
            break;
        case Outcome::wouldChange:
            // Without -v the line is the bare name, so that the list can feed another program.
            // With -z a NUL ends it, since a name may itself hold a line feed.
            if (!verbose_) {
                std::printf("%s%c", shownName(name, outTerminal_).c_str(), nullNames_ ? '\0' : '\n');
            } else if (!reason.empty()) {
                std::printf("%s: %s: %s\n", shownName(name, outTerminal_).c_str(), what, reason.c_str());
            } else {
                std::printf("%s: %s\n", shownName(name, outTerminal_).c_str(), what);
            }
            break;
        case Outcome::converted:
        case Outcome::unchanged:
            if (verbose_) {
                (void)std::fprintf(notes_, "%s: %s%s%s\n", shownName(name, notesTerminal_).c_str(), what,
                                   reason.empty() ? "" : ": ", reason.c_str());
            }
            break;
        case Outcome::notText:  // as the tree's rules ask: nothing to warn of
            if (verbose_)
                (void)std::fprintf(notes_, "%s: %s\n", shownName(name, notesTerminal_).c_str(),
                                   reason.empty() ? what : reason.c_str());
            break;
        default: {
            // A given reason replaces the usual words here, where for a converted file it is added
            // after them. The hint on --follow-symlinks goes only with the usual words.
            std::string words = reason.empty() ? what : reason;
            // A link named here is followed where asked.
            if (named && outcome == Outcome::symlink && reason.empty())
                words += " (--follow-symlinks converts the target of one named here)";
            if (verbose_) {
                (void)std::fprintf(notes_, "%s: %s\n", shownName(name, notesTerminal_).c_str(), words.c_str());
            } else if (named) {
                (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(),
                                   words.c_str());
            }
        }
    }
    // Flushing shows the line at once and brings out a write error now. Otherwise a closed pipe
    // might go unnoticed until the buffer filled.
    if (verbose_ || outcome == Outcome::wouldChange) (void)std::fflush(stdout);
    endOnClosedPipe(stdout);
    endOnClosedPipe(notes_);
}

void Report::wouldChange(const std::string& name, const std::string& reason, const std::vector<Finding>& findings) {
    // told() takes the mutex itself, and std::mutex can't be locked twice by one thread, so this
    // way out must come before the lock below.
    if (format_ == Format::names) {
        told(name, Outcome::wouldChange, reason);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The file counts once, however many findings are listed for it.
    ++counts_[static_cast<int>(Outcome::wouldChange)];
    clearLine();
    const std::string shown = shownName(name, outTerminal_);
    for (const Finding& finding : findings) {
        const std::string column = finding.column != 0 ? std::to_string(finding.column) : std::string();
        if (format_ == Format::gnu) {
            std::printf("%s:%" PRIu64 ":%s%s %s\n", shown.c_str(), finding.line, column.c_str(),
                        column.empty() ? "" : ":", finding.message.c_str());
        } else {
            std::printf("::error file=%s,line=%" PRIu64 "%s%s,title=lnmap-files::%s\n", github(name, true).c_str(),
                        finding.line, column.empty() ? "" : ",col=", column.c_str(),
                        github(finding.message, false).c_str());
        }
    }
    (void)std::fflush(stdout);
    endOnClosedPipe(stdout);
}

namespace {

// Gives a fragment that starts with its own separator, to be put after the fields already written.
// No value in index means git has none staged: JSON then has "index":null and no index_agrees.
std::string stagedWords(FileKind working, const std::optional<LineEndCounts>& index, bool json) {
    if (!index) return json ? ",\"index\":null" : "; not in git's index";
    const LineEndCounts& c = *index;
    const FileKind kind = fileKindOf(c);
    // Only the kinds are compared, not the counts: 10 LF staged and 12 LF in the working file
    // still agree.
    const bool agrees = kind == working;
    if (json) {
        return ",\"index\":{\"kind\":\"" + std::string(fileKindName(kind)) + "\",\"crlf\":" + std::to_string(c.pairs) +
               ",\"lf\":" + std::to_string(c.loneLfs) + ",\"cr\":" + std::to_string(c.loneCrs) +
               ",\"final_line_end\":" + (c.endsWithoutLineEnd ? "false" : "true") +
               ",\"nul\":" + (c.nul ? "true" : "false") + ",\"bytes\":" + std::to_string(c.bytes) +
               "},\"index_agrees\":" + (agrees ? "true" : "false");
    }
    return "; in git's index: " + std::string(fileKindName(kind)) + ", " + std::to_string(c.pairs) + " CR LF, " +
           std::to_string(c.loneLfs) + " LF, " + std::to_string(c.loneCrs) + " CR" +
           (c.endsWithoutLineEnd ? ", no line end at the end" : "") + (agrees ? "" : ", unlike the working file");
}

}  // namespace

void Report::holds(const std::string& name, const LineEndCounts& c, const std::string& rule, const TextInfo& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // --info converts nothing, so each file told here is counted as unchanged, and the summary
    // uses that count as its number of files.
    ++counts_[static_cast<int>(Outcome::unchanged)];
    // A file marked binary in text is binary whatever its line ends. Otherwise the kind follows
    // from the counts.
    const FileKind kind = text.binary ? FileKind::binary : fileKindOf(c);
    ++kinds_[static_cast<std::size_t>(kind)];
    held_.pairs += c.pairs;
    held_.loneLfs += c.loneLfs;
    held_.loneCrs += c.loneCrs;
    clearLine();
    // The rules of its other properties, after its line end's.
    std::string properties;
    // Each rule brings its own separator, a comma and key in JSON or "; " in text, so absent ones
    // leave no gap and the string can close the line as it is.
    const bool json = listing_ == Listing::json;
    if (!text.finalRule.empty())
        properties += json ? ",\"final_line_end_rule\":" + jsonString(text.finalRule) : "; " + text.finalRule;
    if (!text.bomRule.empty()) properties += json ? ",\"bom_rule\":" + jsonString(text.bomRule) : "; " + text.bomRule;
    if (!text.trimRule.empty()) {
        properties += json ? ",\"trailing_whitespace_rule\":" + jsonString(text.trimRule) : "; " + text.trimRule;
    }
    // What git has staged for it, and whether its line ends are the working
    // file's, as git ls-files --eol sets i/ beside w/.
    if (text.indexAsked) properties += stagedWords(kind, text.index, json);
    if (json) {
        // The strings jsonString returns here live until the whole printf statement ends, so their
        // c_str() pointers hold during the call. Moving one into a pointer variable before the
        // call would leave it dangling.
        std::printf("{\"file\":%s,\"kind\":\"%s\",\"crlf\":%" PRIu64 ",\"lf\":%" PRIu64 ",\"cr\":%" PRIu64
                    ",\"final_line_end\":%s,\"nul\":%s,\"bytes\":%" PRIu64
                    ",\"encoding\":\"%s\",\"bom\":%s%s%s%s%s%s}\n",
                    jsonString(name).c_str(), fileKindName(kind), c.pairs, c.loneLfs, c.loneCrs,
                    c.endsWithoutLineEnd ? "false" : "true", c.nul ? "true" : "false", c.bytes,
                    text.utf16       ? encodingName(*text.utf16)
                    : text.validUtf8 ? "utf-8"
                                     : "other",
                    text.mark ? "true" : "false",
                    rule.empty() ? "" : ",\"rule\":", rule.empty() ? "" : jsonString(rule).c_str(),
                    text.conflict.empty() ? "" : ",\"conflict\":",
                    text.conflict.empty() ? "" : jsonString(text.conflict).c_str(), properties.c_str());
    } else {
        // The encoding is named where it is not UTF-8 (without a mark).
        std::string encoding = !text.validUtf8 ? ", not UTF-8" : text.mark ? ", UTF-8 with a byte order mark" : "";
        // UTF-16 takes the place of whatever the UTF-8 test gave: little-endian text with a mark
        // reads ", UTF-16LE with a byte order mark", not ", not UTF-8".
        if (text.utf16) {
            encoding = std::string(", ") + (*text.utf16 == ByteOrder::little ? "UTF-16LE" : "UTF-16BE") +
                       (text.mark ? " with a byte order mark" : "");
        }
        std::printf("%s: %s, %" PRIu64 " CR LF, %" PRIu64 " LF, %" PRIu64 " CR%s%s%s%s%s%s%s\n",
                    shownName(name, outTerminal_).c_str(), fileKindName(kind), c.pairs, c.loneLfs, c.loneCrs,
                    c.endsWithoutLineEnd ? ", no line end at the end" : "", encoding.c_str(), rule.empty() ? "" : "; ",
                    rule.c_str(), text.conflict.empty() ? "" : ", against ", text.conflict.c_str(), properties.c_str());
    }
    // No flush comes before this, so with a buffered standard output a closed pipe shows only once
    // the buffer has been written out.
    endOnClosedPipe(stdout);
}

void Report::failedQuietly() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[static_cast<int>(Outcome::failed)];
}

// Counted as failed too, so a stopped run does not end with the status of a finished one.
void Report::interrupted() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[static_cast<int>(Outcome::failed)];
    ++interrupted_;
}

void Report::tellStopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    if (interrupted_ != 0) {
        (void)std::fprintf(stderr, "lnmap-files: stopped: %" PRIu64 " file%s being converted left as %s\n",
                           interrupted_, interrupted_ == 1 ? "" : "s", interrupted_ == 1 ? "it was" : "they were");
    }
}

// Kept apart from the outcomes: the file may also be counted under one of those, and this tally
// alone is enough to change the exit status.
void Report::notAsRules(const std::string& name, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notAsRules_;
    clearLine();
    (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(), what.c_str());
}

void Report::warn(const std::string& name, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(), what.c_str());
}

void Report::error(const std::string& name, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[static_cast<int>(Outcome::failed)];
    clearLine();
    (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(), reason.c_str());
}

// Raises no outcome's count, so the summary does not show it. Only exitStatus() reads this tally.
void Report::refused(const std::string& name, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refused_;
    clearLine();
    (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", shownName(name, errTerminal_).c_str(), why.c_str());
}

void Report::note(const std::string& name, const std::string& what) {
    // verbose_ is const, so it can be tested before the lock is taken.
    if (!verbose_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    (void)std::fprintf(notes_, "%s: %s\n", shownName(name, notesTerminal_).c_str(), what.c_str());
    (void)std::fflush(notes_);
    endOnClosedPipe(notes_);
}

// Both totals are plain integers, so they change under the mutex that drawProgress() holds while
// reading them.
void Report::addToTotal(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++totalFiles_;
    totalBytes_ += bytes;
}

void Report::read(std::uint64_t bytes) { doneBytes_.fetch_add(bytes, std::memory_order_relaxed); }

void Report::doneWith() { doneFiles_.fetch_add(1, std::memory_order_relaxed); }

// Raises the done count as doneWith() does, so a file should go through one of the two, or it
// would count twice.
void Report::written() {
    doneFiles_.fetch_add(1, std::memory_order_relaxed);
    waitingFlush_.fetch_add(1, std::memory_order_relaxed);
}

// Must follow one written() for the same file: the count is unsigned, and one subtraction too many
// would wrap it to a huge number.
void Report::settled() { waitingFlush_.fetch_sub(1, std::memory_order_relaxed); }

void Report::drawProgress() {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The speed is the average since this Report was made, not the current rate: 30 MB after 12 s
    // shows 2.5 MB/s. The atomics are read one by one while jobs go on, so the figures may be from
    // slightly different moments.
    const double seconds = nowSeconds() - startSeconds_;
    const std::uint64_t bytes = doneBytes_.load(std::memory_order_relaxed);
    (void)std::fprintf(stderr,
                       "\r\033[Klnmap-files: %" PRIu64 " of %" PRIu64 " files (%" PRIu64
                       " written, waiting for their flush), %.1f of %.1f MB, %.1f MB/s",
                       doneFiles_.load(std::memory_order_relaxed), totalFiles_,
                       waitingFlush_.load(std::memory_order_relaxed), megabytes(bytes), megabytes(totalBytes_),
                       seconds > 0 ? megabytes(bytes) / seconds : 0.0);
    // The line has no line feed at its end, so whatever prints next must erase it first. This flag
    // tells clearLine() to do so.
    lineShown_ = true;
}

void Report::clearProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
}

void Report::printSummary() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    // Reads the tallies directly because count() would lock the mutex already held here.
    auto n = [this](Outcome o) { return counts_[static_cast<int>(o)].load(std::memory_order_relaxed); };
    auto files = [this](FileKind k) { return kinds_[static_cast<std::size_t>(k)]; };
    if (listing_ == Listing::info || listing_ == Listing::json) {
        (void)std::fprintf(notes_,
                           "lnmap-files: %" PRIu64 " files: %" PRIu64 " lf, %" PRIu64 " crlf, %" PRIu64 " cr, %" PRIu64
                           " mixed, %" PRIu64 " none, %" PRIu64 " binary; %" PRIu64 " CR LF, %" PRIu64 " LF, %" PRIu64
                           " CR; left alone: %" PRIu64 " symbolic links, %" PRIu64 " not regular, %" PRIu64
                           " temporary; %" PRIu64 " failed; %" PRIu64 " bytes read\n",
                           n(Outcome::unchanged), files(FileKind::lf), files(FileKind::crlf), files(FileKind::cr),
                           files(FileKind::mixed), files(FileKind::none), files(FileKind::binary), held_.pairs,
                           held_.loneLfs, held_.loneCrs, n(Outcome::symlink), n(Outcome::notRegular),
                           n(Outcome::temporary), n(Outcome::failed), doneBytes_.load(std::memory_order_relaxed));
        (void)std::fflush(notes_);
        return;
    }
    // Files without a rule are counted where some were found (only rules leave files so).
    std::string withoutRule =
        n(Outcome::noRule) == 0 ? "" : ", " + std::to_string(n(Outcome::noRule)) + " without a rule";
    // Each part appears only when its count is not zero and begins with a comma: 3 files without a
    // rule and 2 ignored give ", 3 without a rule, 2 ignored by git", put right after the
    // temporary files.
    if (n(Outcome::notText) != 0) withoutRule += ", " + std::to_string(n(Outcome::notText)) + " not text";
    if (n(Outcome::notUtf8) != 0) withoutRule += ", " + std::to_string(n(Outcome::notUtf8)) + " not UTF-8";
    if (n(Outcome::ignored) != 0) withoutRule += ", " + std::to_string(n(Outcome::ignored)) + " ignored by git";
    if (n(Outcome::excluded) != 0) withoutRule += ", " + std::to_string(n(Outcome::excluded)) + " excluded";
    // Files this run could not make as their rules say (status 1).
    std::string unmade;
    if (notAsRules_ != 0) unmade = ", " + std::to_string(notAsRules_) + " not as their rules say";
    (void)std::fprintf(notes_,
                       "lnmap-files: %" PRIu64 " %s, %" PRIu64 " unchanged; left alone: %" PRIu64 " binary, %" PRIu64
                       " hard-linked, %" PRIu64 " symbolic links, %" PRIu64 " not regular, %" PRIu64
                       " temporary%s; %" PRIu64 " failed%s; %" PRIu64 " bytes read\n",
                       check_ ? n(Outcome::wouldChange) : n(Outcome::converted), check_ ? "would change" : "converted",
                       n(Outcome::unchanged), n(Outcome::binary), n(Outcome::hardLinked), n(Outcome::symlink),
                       n(Outcome::notRegular), n(Outcome::temporary), withoutRule.c_str(), n(Outcome::failed),
                       unmade.c_str(), doneBytes_.load(std::memory_order_relaxed));
    (void)std::fflush(notes_);
}

std::uint64_t Report::count(Outcome outcome) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(outcome)].load(std::memory_order_relaxed);
}

// The first test that holds decides, so a failed file outweighs a refused operand, and that
// outweighs files that would change.
int Report::exitStatus() const {
    if (count(Outcome::failed) != 0) return kStatusFailed;
    // The lock lives only as long as this if statement. It must be gone before the next count(),
    // which locks the same mutex.
    if (std::lock_guard<std::mutex> lock(mutex_); refused_ != 0) return kStatusBadParameters;
    if (check_ && count(Outcome::wouldChange) != 0) return kStatusWouldChange;
    if (std::lock_guard<std::mutex> lock(mutex_); notAsRules_ != 0) return kStatusWouldChange;
    // Converted files alone leave the status at done unless the run asked to have them signalled.
    if (exitChanged_ && count(Outcome::converted) != 0) return kStatusWouldChange;
    return kStatusDone;
}

}  // namespace lnmap::files
