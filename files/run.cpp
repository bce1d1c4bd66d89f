#include "files/run.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "files/convert.h"

namespace lnmap::files {

unsigned usableProcessors() {
#if LNMAP_HAVE_SCHED_GETAFFINITY
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}

void convertTargets(const Settings& settings, const std::vector<Target>& targets, Report& report,
                    const std::atomic<int>& stop) {
    if (targets.empty()) return;
    unsigned jobs = settings.jobs != 0 ? settings.jobs : usableProcessors();
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, targets.size()));
    // Each file of a batch holds its original open until the batch is
    // renamed, and in batches its temporary file until its flush; replaced
    // originals then wait for the closing threads, which hold a quarter of
    // the limit at most. Batches stay within the descriptors this process may
    // open, beside those and the folders held open.
    std::size_t batchFiles = settings.batchFiles;
    std::size_t closing = kMostClosing;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::set<const Folder*> folders;
        for (const Target& target : targets) folders.insert(target.folder.get());
        const auto open = static_cast<std::size_t>(limit.rlim_cur);
        closing = std::max<std::size_t>(open / 4, kClosingThreads);
        const std::size_t spare = 64 + folders.size() + closing;
        const std::size_t perFile = settings.flush == Flush::batch ? 2 : 1;
        batchFiles =
            std::min(batchFiles, std::max<std::size_t>(1, open > spare ? (open - spare) / (jobs * perFile) : 1));
    }
    Converter converter(settings, report, stop, closing);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = jobs;

    auto job = [&] {
        JobBuffers buffers;
        std::vector<Prepared> batch;
        std::uint64_t batchBytes = 0;
        for (;;) {
            if (stop.load(std::memory_order_relaxed) != 0) break;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= targets.size()) break;
            Prepared prepared;
            if (!converter.prepare(targets[i], buffers, prepared)) continue;
            batchBytes += static_cast<std::uint64_t>(prepared.original.st_size);
            batch.push_back(std::move(prepared));
            if (batch.size() >= batchFiles || batchBytes >= settings.batchBytes) {
                converter.commit(batch);
                batchBytes = 0;
            }
        }
        if (stop.load(std::memory_order_relaxed) != 0) {
            converter.abandon(batch);
        } else {
            converter.commit(batch);
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_one();
    };

    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(job);
    {
        // The progress line, a few times a second, until every job is done.
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(250), [&] { return running == 0; })) {
            lock.unlock();
            report.drawProgress();
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    report.clearProgress();
}

}  // namespace lnmap::files
