// A few threads kept for the run that take the parts of a caller's work
// while the caller does something else: started at the first work handed
// to them (one fewer than the processors, at most kMostHelpers), shared by
// every job, and left to end with the process. A caller that finds its
// parts not yet taken runs them itself, so that work handed out never
// waits on helpers busy elsewhere.
//
// The room jobs/: the threads that share a run's work; it includes system/
// alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lnmap::files {

class Helpers {
public:
    // A job reads and counts a span several times as fast as one helper
    // checks its UTF-8: six keep up with it, and more only look for work,
    // taking processor time from the job and the others.
    static constexpr unsigned kMostHelpers = 6;

    // One piece of work in parts: run(k) for each k below count.
    class Work {
    public:
        Work(std::size_t count, std::function<void(std::size_t)> run) : count_(count), run_(std::move(run)) {}
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        friend class Helpers;
        // Runs parts not yet taken till none is left: how many it ran.
        std::size_t runParts();
        // Whether every part has been taken.
        bool taken() const { return next_.load(std::memory_order_relaxed) >= count_; }
        const std::size_t count_;
        const std::function<void(std::size_t)> run_;
        std::atomic<std::size_t> next_{0};
        // Helpers at its parts: each counted under the helpers' mutex while
        // the work is queued, and uncounted once its last part has run.
        std::atomic<unsigned> users_{0};
    };

    // The run's helpers; none where the processor has one core.
    static Helpers& shared();
    unsigned count() const { return count_; }
    // Hands work's parts to the helpers, at once; wait then ends it.
    void start(Work& work);
    // Runs what the helpers have not taken of work, then waits for the
    // rest: every part has run when it returns.
    void wait(Work& work);

private:
    Helpers();
    void serve();
    // The oldest work with parts not taken, once there is one, this helper
    // counted among its users.
    Work* take();
    // Takes work out of the queue, where it still is; with the mutex held.
    void unqueue(const Work& work);

    const unsigned count_;
    std::mutex mutex_;
    std::condition_variable wake_;        // a helper: work came
    std::deque<Work*> queue_;             // work that may have parts not yet taken
    std::atomic<std::size_t> queued_{0};  // queue_'s size, looked at without the mutex
    unsigned sleeping_ = 0;               // helpers waiting on wake_
    std::vector<std::thread> threads_;    // started at the first work
};

}  // namespace lnmap::files
