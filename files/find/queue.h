// The files found, waiting for the jobs: a queue of bounded length between
// the walk and the jobs, so that converting starts with the first file found
// and memory holds no more than the queue's length of names.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "files/find/target.h"
#include "files/jobs/look_awhile.h"
#include "files/system/io.h"

namespace lnmap::files {

class TargetQueue {
public:
    enum class Taken { one, none, ended };

    explicit TargetQueue(std::size_t most) : most_(most) {}

    // Waits for room, unless stop turns nonzero first (the target is then dropped).
    void push(Target&& target, const std::atomic<int>& stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waiting_.size() >= most_) {
            while (waiting_.size() > most_ / 2) {
                if (stopped(stop)) return;
                room_.wait_for(lock, kPoll);
            }
        }
        waiting_.push_back(std::move(target));
        size_.store(waiting_.size(), std::memory_order_release);
        if (waiting_.size() == 1 && sleeping_ != 0) ready_.notify_all();  // jobs wait only on an empty queue
    }
    // No more will come.
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ready_.notify_all();
    }
    // The next target, waiting for one at most wait (or until stop turns
    // nonzero): one, none yet, or ended (none will come).
    // The files waiting, as last seen (no lock taken).
    std::size_t waiting() const { return size_.load(std::memory_order_acquire); }

    template <class Duration>
    Taken take(Target& into, Duration wait, const std::atomic<int>& stop) {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::unique_lock<std::mutex> lock(mutex_);
        for (bool looked = false; waiting_.empty(); looked = true) {
            if (ended_) return Taken::ended;
            if (stopped(stop) || std::chrono::steady_clock::now() >= until) return Taken::none;
            if (!looked) {
                // The walk finds files in bursts (a folder's): for a while
                // the next is looked for without sleeping, which would
                // cost it a wake-up to give.
                lock.unlock();
                (void)lookAwhile(kAwake, [this] { return size_.load(std::memory_order_acquire) != 0; });
                lock.lock();
                continue;
            }
            ++sleeping_;
            ready_.wait_for(lock, kPoll);
            --sleeping_;
        }
        into = std::move(waiting_.front());
        waiting_.pop_front();
        size_.store(waiting_.size(), std::memory_order_release);
        // The walk waits for half the queue to be free: one wake-up for
        // many files, not one a file.
        if (waiting_.size() == most_ / 2) room_.notify_one();
        return Taken::one;
    }

private:
    // How often a wait looks at the stop flag: a signal's handler can't
    // wake a waiting thread.
    static constexpr std::chrono::milliseconds kPoll{20};
    // How long a job looks for the next file before it sleeps.
    static constexpr std::chrono::microseconds kAwake{200};

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Target> waiting_;
    std::atomic<std::size_t> size_{0};  // waiting_'s, looked at without the mutex
    unsigned sleeping_ = 0;             // jobs waiting on ready_
    bool ended_ = false;
};

}  // namespace lnmap::files
