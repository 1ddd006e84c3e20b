// Process descriptors: a pidfd names one process for as long as it is open, whatever happens to
// its id, and becomes readable when that process ends, so it can be waited on in poll.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "base/fd.hpp"

namespace sorvik::winsys::detail {

// A pidfd for `pid`, or none (-1, errno set) when there is no such process. Through syscall():
// glibc 2.36's <sys/pidfd.h> lacks C linkage for C++ callers.
inline base::Fd open_pidfd(pid_t pid) { return base::Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// Sends `sig` to the process the pidfd names; 0 or the errno of the failure.
inline int signal_pidfd(const base::Fd& pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) == 0 ? 0 : errno;
}

// The poll() time-out that wakes up at `wake` (time_point::max(): never).
inline int poll_timeout(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point wake) {
    if (wake == std::chrono::steady_clock::time_point::max()) return -1;
    if (wake <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

}  // namespace sorvik::winsys::detail
