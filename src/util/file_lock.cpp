/*
 * Takes an exclusive flock by trying and sleeping in turns, then checks that the locked file is
 * still the one its path names. The descriptor passes from a local owner into the FileLock, whose
 * destructor unlinks the path and closes it.
 */
#include "util/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "util/atomic.hpp"

namespace fs = std::filesystem;

namespace sorvik::util {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

// A path that no longer exists counts as a different file, since stat fails.
bool same_file(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

Result<std::optional<FileLock>> FileLock::take(const fs::path& file, std::optional<std::chrono::milliseconds> limit,
                                               const KeepWaiting& keep_waiting) {
    // Fixed once, so opening the file again after it was replaced doesn't extend the wait.
    const auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    for (;;) {
        base::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                           static_cast<mode_t>(kPrivateFileMode)));
        // errno is read before fmt::format can change it: C++17 evaluates os_errno(errno) before
        // the arguments of context().
        if (fd.get() < 0)
            return fail(ErrorChain::os_errno(errno).context(fmt::format("creating {}", base::display(file))));
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return fail(ErrorChain::os_errno(errno).context(fmt::format("locking {}", base::display(file))));
            if (keep_waiting) SORVIK_TRY_VOID(keep_waiting());
            // Checked after a failed try, so a limit of zero still tries once.
            if (deadline && std::chrono::steady_clock::now() >= *deadline) return std::optional<FileLock>{};
            std::this_thread::sleep_for(kPoll);
        }
        if (same_file(fd.get(), file)) {
            const int held = fd.get();
            (void)fd.release();
            return std::optional<FileLock>(FileLock(held, file));
        }
        // The holder before us removed the file: lock the one the path names now.
    }
}

// The moved-from lock keeps -1, so its destructor neither unlinks nor closes.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock::~FileLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());  // still held: nobody takes the lock of this file in between
    ::close(fd_);
}

}  // namespace sorvik::util
