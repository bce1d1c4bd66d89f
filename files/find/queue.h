// The files found, waiting for the jobs: a queue of bounded length between
// the walk and the jobs, so that converting starts with the first file found
// and memory holds no more than the queue's length of names. A job takes its
// share of what waits at once, one lock for many files, and a sleeping job
// is woken one at a time, each by the one before it where files are left.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "files/find/target.h"
#include "files/jobs/look_awhile.h"
#include "files/system/io.h"

namespace lnmap::files {

class TargetQueue {
public:
    enum class Taken { one, none, ended };

    // most: the files it holds; takers: the jobs that take from it.
    TargetQueue(std::size_t most, unsigned takers) : most_(most), takers_(takers != 0 ? takers : 1) {}

    // Takes the batch's targets, leaving it empty, once there is room,
    // unless stop turns nonzero first (they are then dropped).
    void push(std::vector<Target>& batch, const std::atomic<int>& stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waiting_.size() >= most_) {
            while (waiting_.size() > most_ / 2) {
                if (stopped(stop)) {
                    batch.clear();
                    return;
                }
                room_.wait_for(lock, kPoll);
            }
        }
        const bool wasEmpty = waiting_.empty();
        std::move(batch.begin(), batch.end(), std::back_inserter(waiting_));
        batch.clear();
        size_.store(waiting_.size(), std::memory_order_release);
        if (wasEmpty && sleeping_ != 0) ready_.notify_one();  // jobs wait only on an empty queue
    }
    // No more will come.
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ready_.notify_all();
    }
    // The files waiting, as last seen (no lock taken).
    std::size_t waiting() const { return size_.load(std::memory_order_acquire); }

    // The next targets, appended to into: this job's share of those waiting
    // (at least one, at most kMostTaken), waiting for one at most wait (or
    // until stop turns nonzero): one or more, none yet, or ended (none will
    // come).
    template <class Duration>
    Taken take(std::vector<Target>& into, Duration wait, const std::atomic<int>& stop) {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::unique_lock<std::mutex> lock(mutex_);
        for (bool looked = false; waiting_.empty(); looked = true) {
            if (ended_) return Taken::ended;
            if (stopped(stop) || std::chrono::steady_clock::now() >= until) return Taken::none;
            if (!looked && !spinning_.exchange(true, std::memory_order_acq_rel)) {
                // The walk finds files in bursts (a folder's): for a while
                // one job looks for the next without sleeping, which would
                // cost the walk a wake-up to give; the others sleep, so
                // that a push is not met by every job at the lock.
                lock.unlock();
                (void)lookAwhile(kAwake, [this] { return size_.load(std::memory_order_acquire) != 0; });
                spinning_.store(false, std::memory_order_release);
                lock.lock();
                continue;
            }
            ++sleeping_;
            ready_.wait_for(lock, kPoll);
            --sleeping_;
        }
        const std::size_t before = waiting_.size();
        const std::size_t share = std::min(std::max(before / takers_, std::min(before, kLeastTaken)), kMostTaken);
        for (std::size_t k = 0; k < share; ++k) {
            into.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        size_.store(waiting_.size(), std::memory_order_release);
        // Files left for another job: the next sleeping one is woken.
        if (!waiting_.empty() && sleeping_ != 0) ready_.notify_one();
        // The walk waits for half the queue to be free: one wake-up for
        // many files, not one a file.
        if (before > most_ / 2 && waiting_.size() <= most_ / 2) room_.notify_one();
        return Taken::one;
    }

private:
    // How often a wait looks at the stop flag: a signal's handler can't
    // wake a waiting thread.
    static constexpr std::chrono::milliseconds kPoll{20};
    // How long a job looks for the next file before it sleeps.
    static constexpr std::chrono::microseconds kAwake{200};
    // The most files a job takes at once: a job with a large file among
    // them holds back no more than these.
    static constexpr std::size_t kMostTaken = 32;
    // The fewest, where as many wait: a job woken for one file costs more
    // than the file.
    static constexpr std::size_t kLeastTaken = 8;

    const std::size_t most_;
    const unsigned takers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Target> waiting_;
    std::atomic<std::size_t> size_{0};   // waiting_'s, looked at without the mutex
    std::atomic<bool> spinning_{false};  // a job is looking awhile
    unsigned sleeping_ = 0;              // jobs waiting on ready_
    bool ended_ = false;
};

}  // namespace lnmap::files
