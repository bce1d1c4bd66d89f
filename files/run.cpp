#include "files/run.h"

#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "files/find/folders.h"
#include "files/find/queue.h"
#include "files/find/walk.h"
#include "files/replace/convert.h"
#include "files/system/io.h"
#include "files/system/processors.h"

namespace lnmap::files {

namespace {

// Files found and not yet taken by a job.
constexpr std::size_t kQueued = 1024;
// Folders held open where the limit sets no budget.
constexpr std::size_t kMostFolders = 4096;
// The files waiting for each job running before another job starts.
constexpr std::size_t kWaitingEach = 16;
// How long a job with files waiting for their flush waits for another
// file before it flushes them.
constexpr std::chrono::milliseconds kBatchWait{20};

#ifdef _WIN32
// Nothing to block: Windows tells Ctrl-C to a thread of its own.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {}  // NOLINT(modernize-use-equals-default): a const object needs it
};
#else
// Blocks the signals that stop a run in the calling thread for its
// lifetime: threads started meanwhile never take them.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : kStopSignals) sigaddset(&stops, signal);
        blocked_ = pthread_sigmask(SIG_BLOCK, &stops, &old_) == 0;
    }
    ~StopSignalsBlocked() {
        if (blocked_) (void)pthread_sigmask(SIG_SETMASK, &old_, nullptr);  // restores what was set before
    }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t old_{};
    bool blocked_ = false;
};
#endif

// How the descriptors this process may open are shared: the jobs run at
// once, the most held open on folders while not in use, the most replaced
// originals waiting for the closing threads, and the most files in a job's
// batch (each holding its original and, in batches, its temporary file
// open).
struct DescriptorBudget {
    unsigned jobs;
    std::size_t folders;
    std::size_t closing;
    std::size_t batchFiles;
};

// The budget for so many jobs under a limit of open descriptors: an eighth
// of the limit each for folders (at least one a job, and the walk's two)
// and the closing threads (at least one), one a job for a rules file the
// EditorConfig library reads, the rest for the batches, at least one file
// a job.
DescriptorBudget shareOf(const Settings& settings, unsigned jobs, std::size_t limit) {
    DescriptorBudget budget{};
    budget.jobs = jobs;
    budget.folders = std::max<std::size_t>(limit / 8, jobs + 2);
    budget.closing = std::max<std::size_t>(limit / 8, 1);
    const std::size_t spare = kSpareDescriptors + jobs + budget.folders + budget.closing;
    const std::size_t perFile = 2;  // the original, and the temporary file until flushed or named
    budget.batchFiles =
        std::min(settings.batchFiles, std::max<std::size_t>(1, limit > spare ? (limit - spare) / (jobs * perFile) : 1));
    return budget;
}

std::size_t descriptorsOf(const DescriptorBudget& budget) {
    const std::size_t jobs = budget.jobs;
    return kSpareDescriptors + jobs + budget.folders + budget.closing + jobs * 2 * budget.batchFiles;
}

// The budget under a limit of open descriptors (0: none): as many of the
// jobs asked for as the limit holds, one at the least.
DescriptorBudget budgetFor(const Settings& settings, unsigned jobs, std::size_t limit) {
    if (limit == 0) return {jobs, kMostFolders, kMostClosing, settings.batchFiles};
    DescriptorBudget budget = shareOf(settings, jobs, limit);
    while (budget.jobs > 1 && descriptorsOf(budget) > limit) budget = shareOf(settings, budget.jobs - 1, limit);
    return budget;
}

// The folder of the files a job is at, held across them, so that each
// file's own hold of it takes no lock.
class PinnedFolder {
public:
    void at(const std::shared_ptr<Folder>& folder) {
        if (folder_ == folder) return;
        held_.reset();
        folder_ = folder;
        held_.emplace(*folder_);
    }
    void leave() {
        held_.reset();
        folder_.reset();
    }

private:
    std::shared_ptr<Folder> folder_;
    std::optional<HeldFolder> held_;  // released before folder_ goes
};

// One job: takes files from the queue until it ends (or stop is set),
// converts each, and commits them in batches of at most batchFiles files
// (or settings.batchBytes bytes), sooner where the queue runs dry.
void convertQueued(const Settings& settings, TargetQueue& queue, Converter& converter, std::size_t batchFiles,
                   const std::atomic<int>& stop) {
    std::optional<JobBuffers> buffers;  // made with the first file: a run of one file needs one
    std::vector<Prepared> batch;
    std::uint64_t batchBytes = 0;
    std::vector<Target> taken;  // this job's share of the queue, in turn
    std::size_t next = 0;
    PinnedFolder pinned;
    for (;;) {
        if (stopped(stop)) break;
        if (next == taken.size()) {
            pinned.leave();  // idle while the job waits
            taken.clear();
            next = 0;
            const auto got =
                batch.empty() ? queue.take(taken, std::chrono::hours(24), stop) : queue.take(taken, kBatchWait, stop);
            if (got == TargetQueue::Taken::ended) break;
            if (got == TargetQueue::Taken::none) {
                // The walk is slower than the jobs: what waits is flushed now.
                if (!stopped(stop)) converter.commit(batch);
                batchBytes = 0;
                continue;
            }
        }
        Target target = std::move(taken[next++]);
        pinned.at(target.folder);
        if (!buffers) buffers.emplace();
        Prepared prepared;
        if (!converter.prepare(target, *buffers, prepared)) continue;
        batchBytes += static_cast<std::uint64_t>(prepared.original.st_size);
        batch.push_back(std::move(prepared));
        if (batch.size() >= batchFiles || batchBytes >= settings.batchBytes) {
            converter.commit(batch);
            batchBytes = 0;
        }
    }
    if (stopped(stop)) {
        converter.abandon(batch);
    } else {
        converter.commit(batch);
    }
}

}  // namespace

unsigned jobsFor(const Settings& settings) { return settings.jobs != 0 ? settings.jobs : usableProcessors(); }

void convertFiles(const Settings& settings, Report& report, const std::atomic<int>& stop, GitAttributes* git) {
    // Files named alone: no more jobs than files.
    unsigned wanted = jobsFor(settings);
    if (!settings.recursive && settings.files0From.empty() && !settings.operands.empty())
        wanted = static_cast<unsigned>(std::min<std::size_t>(wanted, settings.operands.size()));
    const DescriptorBudget budget = budgetFor(settings, wanted, openFileLimit());
    const unsigned jobs = budget.jobs;

    // Declared first: every folder, in a target or a batch, goes before it.
    OpenFolders folders(budget.folders);
    TargetQueue queue(kQueued, jobs);
    std::optional<Converter> converter;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;

    auto job = [&] {
        convertQueued(settings, queue, *converter, budget.batchFiles, stop);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };
    auto progress = [&] {
        // A few times a second, until every job is done.
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(250), [&] { return running == 0; })) {
            lock.unlock();
            report.drawProgress();
            lock.lock();
        }
    };
    // Jobs start as files wait for them: a run of a few small files starts
    // few (each job's start and end cost more than such a file).
    unsigned started = 0;
    auto startJob = [&] {
        const StopSignalsBlocked blocked;  // as every job's
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++running;
        }
        threads.emplace_back(job);
        ++started;
    };
    {
        const StopSignalsBlocked blocked;  // in any thread the converter starts
        converter.emplace(settings, report, stop, budget.closing, git != nullptr ? git->index() : nullptr);
    }
    threads.reserve(jobs + 1);
    startJob();
    if (report.showsProgress()) {
        const StopSignalsBlocked blocked;  // the progress line's thread, as the jobs'
        threads.emplace_back(progress);
    }
    findTargets(
        settings, report, folders,
        [&](std::vector<Target>& batch) {
            // Files still waiting from the batches before: the jobs running
            // don't keep up, and one more starts.
            if (started < jobs && queue.waiting() > kWaitingEach * started) startJob();
            queue.push(batch, stop);
        },
        &stop, git);
    queue.end();
    for (std::thread& t : threads) t.join();
    report.clearProgress();
}

}  // namespace lnmap::files
