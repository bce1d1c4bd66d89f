#include "files/jobs/helpers.h"

#include <algorithm>
#include <chrono>

#include "files/jobs/look_awhile.h"
#include "files/system/processors.h"

namespace lnmap::files {

namespace {

// How long a helper with nothing to do looks for work before it sleeps.
constexpr std::chrono::microseconds kAwake{500};

}  // namespace

Helpers& Helpers::shared() {
    // Never destroyed: helpers may still wait on it as the process ends.
    static Helpers* const helpers = new Helpers;
    return *helpers;
}

Helpers::Helpers() : count_(std::min(kMostHelpers, usableProcessors() - 1)) {}

std::size_t Helpers::Work::runParts() {
    std::size_t ran = 0;
    for (std::size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < count_; ++ran) run_(k);
    return ran;
}

void Helpers::start(Work& work) {
    if (count_ == 0) return;  // wait runs it all
    const std::lock_guard<std::mutex> lock(mutex_);
    while (threads_.size() < count_) {
        threads_.emplace_back([this] { serve(); });
        threads_.back().detach();
    }
    queue_.push_back(&work);
    queued_.store(queue_.size(), std::memory_order_release);
    if (sleeping_ != 0) wake_.notify_all();
}

Helpers::Work* Helpers::take() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    for (;;) {
        // Work comes in bursts (a large file's spans, one after another):
        // for a while it is looked for without sleeping, which would cost a
        // wake-up each, and the mutex is only tried, as every helper looks.
        if (!lookAwhile(kAwake, [&] { return queued_.load(std::memory_order_acquire) != 0 && lock.try_lock(); })) {
            lock.lock();
            ++sleeping_;
            wake_.wait(lock, [this] { return !queue_.empty(); });
            --sleeping_;
        }
        // Work whose parts are all taken leaves the queue; queued work is
        // still its caller's, which takes it out before it ends it.
        while (!queue_.empty() && queue_.front()->taken()) queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        if (!queue_.empty()) {
            Work* const work = queue_.front();
            work->users_.fetch_add(1, std::memory_order_relaxed);
            return work;
        }
        lock.unlock();
    }
}

void Helpers::unqueue(const Work& work) {
    const auto queued = std::find(queue_.begin(), queue_.end(), &work);
    if (queued == queue_.end()) return;
    queue_.erase(queued);
    queued_.store(queue_.size(), std::memory_order_release);
}

void Helpers::serve() {
    for (;;) {
        // The parts of the oldest work, as many as this helper gets to
        // before the others and its caller have taken them all; the work is
        // not touched once it is uncounted.
        Work* const work = take();
        (void)work->runParts();
        work->users_.fetch_sub(1, std::memory_order_release);
    }
}

void Helpers::wait(Work& work) {
    (void)work.runParts();
    {
        // Out of the queue, no helper takes it again; those at it finish
        // the part each has.
        const std::lock_guard<std::mutex> lock(mutex_);
        unqueue(work);
    }
    const auto idle = [&work] { return work.users_.load(std::memory_order_acquire) == 0; };
    if (lookAwhile(kAwake, idle)) return;
    // A helper the system stopped in a part: looked at now and then.
    while (!idle()) std::this_thread::sleep_for(kAwake / 10);
}

}  // namespace lnmap::files
