// The owner of a POSIX file descriptor: it closes the descriptor on every path out.
//
// Thread-safety: one owner belongs to one thread at a time; moving it hands the descriptor on.
// Failures: only close() reports one; the destructor ignores the result, as nobody could act on it.
#pragma once

#include <unistd.h>

#include <utility>

namespace sorvik::base {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    // The descriptor, -1 when there is none.
    int get() const { return fd_; }
    // Gives the descriptor up without closing it: the caller owns it now.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor, if any, without reporting how that went.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and reports the result: on some file systems a failed write-back shows up only here.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_ = -1;
};

}  // namespace sorvik::base
