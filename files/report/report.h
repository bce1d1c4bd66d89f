// What became of each file, told as it happens, counted for the summary and
// the exit status, and the progress line on a terminal. Safe to use from
// several threads at once.
//
// The room report/: telling and counting what became of each file; it
// includes facts/, text/ and vocabulary/.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "files/facts/file_kinds.h"
#include "files/text/stream_conversion.h"
#include "files/vocabulary/outcome.h"
#include "files/vocabulary/settings.h"

namespace lnmap::files {

// What the file lines say: what became of each file, or with --info what
// each holds, as text or as JSON Lines; or what became of the stream -,
// told on standard error (its standard output is the stream's).
enum class Listing { outcomes, info, json, stream };

// How a run tells what becomes of its files.
struct Telling {
    bool verbose = false;
    bool check = false;
    bool progress = false;  // draw the progress line on standard error
    Listing listing = Listing::outcomes;
    Format format = Format::names;  // how --check lists the files that would change
    bool nullNames = false;         // -z
    bool exitChanged = false;       // a converted file ends the run with status 1
    // Which standard streams are terminals, where names show without
    // control characters.
    bool outTerminal = false;
    bool errTerminal = false;
    // Set to SIGPIPE where a pipe the report writes to is closed, so that
    // the run ends as that signal would end it: the jobs' threads, which
    // write too, take no signals.
    std::atomic<int>* stop = nullptr;
};

class Report final : public BytesRead {
public:
    explicit Report(const Telling& telling);
    // How a run that tells only its failures would be told, on the same
    // streams (a second run of one command, whose files this one counts).
    Telling failuresOnly() const { return {.outTerminal = outTerminal_, .errTerminal = errTerminal_, .stop = stop_}; }

    // Tells and counts what became of the file called name; reason says why
    // for a failure (the system's reason), or replaces the usual words for
    // a file left alone. A file left alone is told only where it was named
    // (an operand, or in a list of names), or with -v; one the walk found
    // is counted, not told.
    void told(const std::string& name, Outcome outcome, const std::string& reason = {}, Origin origin = Origin::named);
    // Tells and counts a file that would change (--check), with what
    // --format lists of it.
    void wouldChange(const std::string& name, const std::string& reason, const std::vector<Finding>& findings);
    // Counts a file as failed without telling it (one message tells many).
    void failedQuietly();
    // A file this run leaves not as its rules say (it can't make it so):
    // told on standard error, and the run ends with status 1.
    void notAsRules(const std::string& name, const std::string& what);
    // Counts a file left as it was because the run was stopped: told once
    // for all of them (tellStopped), not one by one.
    void interrupted();
    // How many files interrupted() counted (for a run inside another).
    std::uint64_t interruptedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return interrupted_;
    }
    void tellStopped();
    // Tells something on standard error without counting it.
    void warn(const std::string& name, const std::string& what);
    // An error about a name that is not one file to convert (a folder that
    // can't be read, a list of names that can't be read): counted as failed.
    void error(const std::string& name, const std::string& reason);
    // Tells and counts what a file holds (--info), and where given the rule
    // for its line end ("crlf by .editorconfig").
    void holds(const std::string& name, const LineEndCounts& counts, const std::string& rule = {},
               const TextInfo& text = {});
    // An operand the command line can't take as it is (a folder without
    // -r): told, and the run ends with the usage status unless a file failed.
    void refused(const std::string& name, const std::string& why);
    // A note shown with -v only (folders not entered).
    void note(const std::string& name, const std::string& what);

    // The progress line's totals, the bytes read as they are read (each
    // once), and each file once done with.
    void addToTotal(std::uint64_t bytes);
    void read(std::uint64_t bytes) override;
    void doneWith();
    // A file written to its temporary file: done for the progress line, and
    // waiting for its flush until it is settled (renamed, or left).
    void written();
    void settled();
    // Redraws the progress line (on a terminal), or clears it for good.
    void drawProgress();
    bool showsProgress() const { return progress_; }
    void clearProgress();

    void printSummary();
    std::uint64_t count(Outcome outcome) const;
    // 0, 1 (--check found files to change), 2 (an operand refused) or 4
    // (some file failed).
    int exitStatus() const;

private:
    void clearLine();  // with mutex_ held
    // Whether told() says nothing of a file of this outcome: it is counted
    // only.
    bool untold(Outcome outcome, Origin origin) const;
    // After a write to stream, with mutex_ held: a closed pipe stops the run.
    void endOnClosedPipe(FILE* stream);

    const bool verbose_;
    const bool check_;
    const bool progress_;
    const Listing listing_;
    const Format format_;
    const bool nullNames_;
    const bool exitChanged_;
    FILE* const notes_;  // where -v lists: standard output, or standard error beside JSON Lines
    // Which streams are terminals, where names show without control characters.
    const bool outTerminal_;
    const bool errTerminal_;
    const bool notesTerminal_;
    std::atomic<int>* const stop_;
    std::uint64_t kinds_[kFileKindCount] = {};  // files of each kind, by FileKind
    LineEndCounts held_;                        // line ends of every file told by holds
    mutable std::mutex mutex_;
    // Each outcome's files: counted with or without the mutex, read once
    // the jobs are done.
    std::atomic<std::uint64_t> counts_[static_cast<int>(Outcome::kOutcomes)] = {};
    std::uint64_t refused_ = 0;
    std::uint64_t notAsRules_ = 0;
    std::uint64_t interrupted_ = 0;
    std::uint64_t totalFiles_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::atomic<std::uint64_t> doneFiles_{0};
    std::atomic<std::uint64_t> waitingFlush_{0};
    std::atomic<std::uint64_t> doneBytes_{0};
    bool lineShown_ = false;
    double startSeconds_;
};

}  // namespace lnmap::files
