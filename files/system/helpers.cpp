#include "files/system/helpers.h"

#include <algorithm>
#include <chrono>

#include "files/system/look_awhile.h"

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

Helpers::Helpers() : count_(std::min(kMostHelpers, std::max(1U, std::thread::hardware_concurrency()) - 1)) {}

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

Helpers::Work* Helpers::nextWork(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) {
        // Work comes in bursts (a large file's spans, one after
        // another): for a while it is looked for without sleeping,
        // which would cost a wake-up each.
        lock.unlock();
        (void)lookAwhile(kAwake, [this] { return queued_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        ++sleeping_;
        wake_.wait(lock, [this] { return !queue_.empty(); });
        --sleeping_;
    }
    return queue_.empty() ? nullptr : queue_.front();
}

void Helpers::unqueue(const Work& work) {
    const auto queued = std::find(queue_.begin(), queue_.end(), &work);
    if (queued == queue_.end()) return;
    queue_.erase(queued);
    queued_.store(queue_.size(), std::memory_order_release);
}

void Helpers::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The parts of the oldest work, as many as this helper gets to
        // before the others and its caller have taken them all; the work
        // stays while a helper is at it.
        Work* const work = nextWork(lock);
        if (work == nullptr) continue;
        ++work->helpers_;
        lock.unlock();
        const std::size_t ran = work->runParts();
        lock.lock();
        work->done_ += ran;
        unqueue(*work);  // every part taken
        if (--work->helpers_ == 0 && work->done_ == work->count_) done_.notify_all();
    }
}

void Helpers::wait(Work& work) {
    const std::size_t ran = work.runParts();
    std::unique_lock<std::mutex> lock(mutex_);
    work.done_ += ran;
    unqueue(work);  // taken whole: no helper reaches it from the queue again
    done_.wait(lock, [&work] { return work.helpers_ == 0 && work.done_ == work.count_; });
}

}  // namespace lnmap::files
