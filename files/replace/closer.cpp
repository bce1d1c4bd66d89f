#include "files/replace/closer.h"

#include <algorithm>

#include "files/system/system.h"

namespace lnmap::files {

Closer::Closer(unsigned threads, std::size_t most) : most_(std::max<std::size_t>(most, 1)), mostThreads_(threads) {}

void Closer::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        const int fd = waiting_.back();
        waiting_.pop_back();
        lock.unlock();
        // Read only: a failed close loses nothing.
        (void)sys().close(fd);
        lock.lock();
        --held_;
        room_.notify_all();
    }
}

Closer::~Closer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Closer::close(std::vector<int>& fds) {
    std::size_t handed = 0;
    while (handed < fds.size()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return held_ < most_; });
            const std::size_t n = std::min(fds.size() - handed, most_ - held_);
            waiting_.insert(waiting_.end(), fds.begin() + static_cast<std::ptrdiff_t>(handed),
                            fds.begin() + static_cast<std::ptrdiff_t>(handed + n));
            held_ += n;
            handed += n;
            // A thread for each descriptor held, up to the most: a run of
            // few files starts few (started by a job, its signals blocked).
            while (threads_.size() < mostThreads_ && threads_.size() < held_)
                threads_.emplace_back([this] { serve(); });
        }
        ready_.notify_all();
    }
    fds.clear();
}

}  // namespace lnmap::files
