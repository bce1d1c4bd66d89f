// Waiting for work that comes in bursts: looked for again and again for a
// while, the processor yielded between looks, before a thread sleeps
// (a sleeping thread costs a wake-up to give it the next piece).
#pragma once

#include <chrono>
#include <thread>

namespace lnmap::files {

// Looks until ready() holds or awhile has passed: whether it held.
template <class Ready>
bool lookAwhile(std::chrono::microseconds awhile, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + awhile;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace lnmap::files
