// An open descriptor with one owner: closed when the owner goes, unless
// handed on first.
#pragma once

#include <cerrno>
#include <utility>

#include "files/system/system.h"

namespace lnmap::files {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // Nothing written through it is lost here: a descriptor written to is
        // closed by close(), whose answer is looked at.
        if (fd_ >= 0) (void)sys().close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) (void)sys().close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // Hands the descriptor on: no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    // Closes it now: 0, or the error number of the close.
    int close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || sys().close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace lnmap::files
