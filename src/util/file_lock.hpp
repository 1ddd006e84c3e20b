// An exclusive advisory lock (flock) on a small file, held between processes and between threads
// of one process alike: each take opens the file anew, so two takers never share a hold.
//
// The holder removes the file before it lets go, so none is left behind; a waiter that then
// holds the lock of a removed file sees that the path names another file (or none) and takes the
// lock again on the file the path names now.
//
// Thread-safety: a FileLock belongs to one thread at a time; taking may happen on any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/error.hpp"

namespace sorvik::util {

class FileLock {
public:
    // Polled while waiting: an error ends the wait with that error (a cancelled job, say).
    using KeepWaiting = std::function<Status()>;

    // Takes the lock of `file`, created private when missing (its folder is not created). Waits
    // at most `limit` (forever when none): nothing when the limit passed with the lock held by
    // someone else. Failures: the operating system's error with "creating {}" or "locking {}".
    static Result<std::optional<FileLock>> take(const std::filesystem::path& file,
                                                std::optional<std::chrono::milliseconds> limit,
                                                const KeepWaiting& keep_waiting = {});

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Removes the file, then lets go.
    ~FileLock();

private:
    FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

}  // namespace sorvik::util
