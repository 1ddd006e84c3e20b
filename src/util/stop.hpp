// A stop request that a waiting thread hears at once: the flag, and a notification to every
// thread waiting on it. A thread that would otherwise sleep in small pieces, looking at a flag
// between them, waits here instead and wakes only for its own deadline or the request.
//
// Thread-safety: any thread may request, read and wait at the same time. Not for signal handlers
// (requesting takes a lock).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvik::util {

class StopSignal {
public:
    // Whether the stop was requested.
    bool load() const noexcept { return flag_.load(); }
    // Sets (or, for a reuse, clears) the request; waiting threads wake when it is set.
    void store(bool requested) {
        {
            std::lock_guard lock(mutex_);
            flag_.store(requested);
        }
        if (requested) woken_.notify_all();
    }
    // Waits `limit` unless the stop is requested first; whether it was.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> limit) const {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, limit, [this] { return flag_.load(); });
    }

private:
    std::atomic<bool> flag_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
};

}  // namespace sorvik::util
