// Closing the originals of replaced files on threads of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace lnmap::files {

// Closes the originals of replaced files on threads of its own: the last
// close of a replaced file frees its blocks, which on some filesystems waits
// for the disk (discards), and several at once go faster. It holds at most
// a set number of descriptors (waiting or being closed), so that slow closes
// hold the jobs back rather than run past the descriptor limit. Its threads
// start as descriptors come, at most threads of them.
inline constexpr unsigned kClosingThreads = 8;

class Closer {
public:
    Closer(unsigned threads, std::size_t most);
    ~Closer();  // closes what it was handed, then ends
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    // Takes the descriptors to close, waiting for room where it holds its
    // most.
    void close(std::vector<int>& fds);

private:
    void serve();  // a closing thread's loop

    const std::size_t most_;
    const unsigned mostThreads_;
    std::mutex mutex_;
    std::condition_variable ready_;  // descriptors wait
    std::condition_variable room_;   // one was closed
    std::vector<int> waiting_;
    std::size_t held_ = 0;  // waiting or being closed
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lnmap::files
