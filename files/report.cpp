/*
 * Counts what became of the files of a run, prints a line for those that need one, and draws a
 * progress line on stderr. One mutex covers the counts, the totals and the printing, so lines told
 * from several threads stay whole; bytes and files done are atomics, added to without it. Whatever
 * prints a line clears the progress line first. The summary and the exit status take the counts as
 * they stand, so they belong after the last file is told.
 */
#include "report.h"

#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace lnmap::files {

namespace {

// Monotonic, so that setting the wall clock during a run cannot distort the elapsed time and the
// rate made from it.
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
    "left alone: symbolic link (--follow-symlinks converts the target of one named here)",
    "left alone: not a regular file",
    "left alone: a temporary file of lnmap-files left by an interrupted run",
    "failed",
};

// Decimal megabytes: 2500000 bytes give 2.5.
double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

Report::Report(bool verbose, bool check, bool progress)
    : verbose_(verbose), check_(check), progress_(progress), startSeconds_(nowSeconds()) {}

// The caller holds mutex_, which guards lineShown_; locking it here again would deadlock. Writes
// nothing where no progress line stands, so stderr gets no escape codes from it without progress.
void Report::clearLine() {
    if (lineShown_) {
        (void)std::fputs("\r\033[K", stderr);
        lineShown_ = false;
    }
}

void Report::told(const std::string& name, Outcome outcome, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The outcome's number is the index here and in kListed, so the enum and that list must keep
    // the same order.
    ++counts_[static_cast<int>(outcome)];
    clearLine();
    const char* what = kListed[static_cast<int>(outcome)];
    switch (outcome) {
        case Outcome::failed: (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", name.c_str(), reason.c_str()); break;
        case Outcome::wouldChange:
            if (verbose_) {
                std::printf("%s: %s\n", name.c_str(), what);
            } else {
                std::printf("%s\n", name.c_str());
            }
            break;
        case Outcome::converted:
        case Outcome::unchanged:
            if (verbose_) std::printf("%s: %s\n", name.c_str(), what);
            break;
        // The files left alone. They are told without -v too, on stderr then, and a reason given
        // replaces the listed words.
        default:
            if (!reason.empty()) what = reason.c_str();
            if (verbose_) {
                std::printf("%s: %s\n", name.c_str(), what);
            } else {
                (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", name.c_str(), what);
            }
    }
    // Into a pipe stdout is buffered in full; the flush lets a reader have each name as soon as it
    // is found.
    if (verbose_ || outcome == Outcome::wouldChange) (void)std::fflush(stdout);
}

// Counted as a failed file, so one call is enough to make the exit status 4.
void Report::error(const std::string& name, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[static_cast<int>(Outcome::failed)];
    clearLine();
    (void)std::fprintf(stderr, "lnmap-files: %s: %s\n", name.c_str(), reason.c_str());
}

void Report::note(const std::string& name, const std::string& what) {
    if (!verbose_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    std::printf("%s: %s\n", name.c_str(), what.c_str());
    (void)std::fflush(stdout);
}

void Report::addToTotal(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++totalFiles_;
    totalBytes_ += bytes;
}

// Relaxed is enough: the number is only for display and orders no other memory. Without the lock,
// a reading thread does not wait for one that prints.
void Report::read(std::uint64_t bytes) { doneBytes_.fetch_add(bytes, std::memory_order_relaxed); }

void Report::doneWith() { doneFiles_.fetch_add(1, std::memory_order_relaxed); }

void Report::drawProgress() {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const double seconds = nowSeconds() - startSeconds_;
    // Loaded once, so that the amount and the rate in one line agree: 50000000 bytes after 4
    // seconds show as 50.0 MB and 12.5 MB/s.
    const std::uint64_t bytes = doneBytes_.load(std::memory_order_relaxed);
    (void)std::fprintf(stderr, "\r\033[Klnmap-files: %" PRIu64 " of %" PRIu64 " files, %.1f of %.1f MB, %.1f MB/s",
                       doneFiles_.load(std::memory_order_relaxed), totalFiles_, megabytes(bytes),
                       megabytes(totalBytes_), seconds > 0 ? megabytes(bytes) / seconds : 0.0);
    lineShown_ = true;
}

void Report::clearProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
}

void Report::printSummary() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLine();
    // Reads the counts directly: count() would lock mutex_ a second time.
    auto n = [this](Outcome o) { return counts_[static_cast<int>(o)]; };
    std::printf("lnmap-files: %" PRIu64 " %s, %" PRIu64 " unchanged; left alone: %" PRIu64 " binary, %" PRIu64
                " hard-linked, %" PRIu64 " symbolic links, %" PRIu64 " not regular, %" PRIu64 " temporary; %" PRIu64
                " failed; %" PRIu64 " bytes read\n",
                check_ ? n(Outcome::wouldChange) : n(Outcome::converted), check_ ? "would change" : "converted",
                n(Outcome::unchanged), n(Outcome::binary), n(Outcome::hardLinked), n(Outcome::symlink),
                n(Outcome::notRegular), n(Outcome::temporary), n(Outcome::failed),
                doneBytes_.load(std::memory_order_relaxed));
    (void)std::fflush(stdout);
}

std::uint64_t Report::count(Outcome outcome) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(outcome)];
}

// A failure outranks a would-change: with one failed and three that would change, a check returns
// 4, not 1. count() locks by itself, so mutex_ must not be held here.
int Report::exitStatus() const {
    if (count(Outcome::failed) != 0) return 4;
    if (check_ && count(Outcome::wouldChange) != 0) return 1;
    return 0;
}

}  // namespace lnmap::files
