// The meeting lock: a process-wide set of held meetings and a ".lock" file naming the holder.
#include "meeting/meeting.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/atomic.hpp"
#include "winsys/process.hpp"

namespace sorvik::meeting {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::set<fs::path> g_held;  // absolute, lexically normal lock paths

// One entry per folder, however the caller reached it (relative or absolute, with "." or "..").
fs::path lock_key(const fs::path& file) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec);
    if (ec) abs = file;
    return abs.lexically_normal();
}

bool register_key(const fs::path& key) {
    std::lock_guard guard(g_mutex);
    return g_held.insert(key).second;
}

void unregister_key(const fs::path& key) {
    std::lock_guard guard(g_mutex);
    g_held.erase(key);
}

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// A unique hidden name beside the lock file.
fs::path side_path(const fs::path& file, std::string_view what) {
    static std::atomic<std::uint64_t> counter{0};
    return file.parent_path() / fmt::format(".lock.{}{}-{}", what, own_pid(), counter.fetch_add(1));
}

enum class Create { Done, Exists };

// Puts a file holding our id at `file` only when nothing is there: the id is written to a side
// file first and hard-linked into place, so the lock file never exists empty or half-written.
Result<Create> create_exclusive(const fs::path& file) {
    const fs::path temp = side_path(file, "new");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(util::kPrivateFileMode));
    if (fd < 0) return fail(ErrorChain::os_errno(errno));
    const std::string text = std::to_string(own_pid());
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int write_errno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return fail(ErrorChain::os_errno(write_errno ? write_errno : EIO));
    }
    const int linked = ::link(temp.c_str(), file.c_str());
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked == 0) return Create::Done;
    if (link_errno == EEXIST) return Create::Exists;
    return fail(ErrorChain::os_errno(link_errno));
}

// Whether the lock file's text keeps others out: it names another process that runs.
bool names_live_other(const std::string& text) {
    auto pid = parse_lock_pid(text);
    return pid && *pid != own_pid() && winsys::process_running(*pid);
}

// Removes a stale lock file, but only while it still holds what was judged stale (`judged`;
// nothing: it could not be read). Every takeover happens under an exclusive flock on the meeting
// folder, so two takers that judged the same file stale cannot interleave: the later one finds
// the earlier one's fresh lock and leaves it. Renaming the file aside and putting it back instead
// would leave a moment without a lock file, in which a third taker could create one of its own.
void remove_stale(const fs::path& file, const std::optional<std::string>& judged) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    if (::flock(dir_fd, LOCK_EX) == 0) {
        auto now = util::read_file(file);
        std::error_code ec;
        const bool unchanged = judged ? (now && *now == *judged) : (!now && fs::exists(fs::symlink_status(file, ec)));
        if (unchanged) ::unlink(file.c_str());
    }
    ::close(dir_fd);  // also gives the flock back
}

}  // namespace

std::optional<std::uint32_t> parse_lock_pid(std::string_view text) {
    text = base::trim_unicode_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

MeetingLock::MeetingLock(fs::path file, fs::path key) : file_(std::move(file)), key_(std::move(key)) {}

MeetingLock::MeetingLock(MeetingLock&& other) noexcept
    : file_(std::move(other.file_)), key_(std::exchange(other.key_, fs::path{})) {}

MeetingLock& MeetingLock::operator=(MeetingLock&& other) noexcept {
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
        key_ = std::exchange(other.key_, fs::path{});
    }
    return *this;
}

MeetingLock::~MeetingLock() { release(); }

void MeetingLock::release() noexcept {
    if (key_.empty()) return;
    ::unlink(file_.c_str());
    unregister_key(key_);
    key_.clear();
}

Result<std::optional<MeetingLock>> try_lock(const MeetingEntry& m) {
    const fs::path file = lock_path(m);
    const fs::path key = lock_key(file);
    if (!register_key(key)) return std::optional<MeetingLock>{};

    // A few rounds: each either wins the exclusive create, finds a live holder, or clears a stale
    // file and tries again. Losing every round to other takers counts as busy.
    for (int round = 0; round < 8; ++round) {
        auto created = create_exclusive(file);
        if (!created) {
            unregister_key(key);
            return fail(std::move(created.error()));
        }
        if (*created == Create::Done) return std::optional<MeetingLock>(MeetingLock(file, key));
        auto text = util::read_file(file);
        if (!text) {
            // Gone meanwhile: try the create again. Present but unreadable: no valid id, stale.
            std::error_code ec;
            if (fs::exists(fs::symlink_status(file, ec))) remove_stale(file, std::nullopt);
            continue;
        }
        if (names_live_other(*text)) break;
        remove_stale(file, *text);
    }
    unregister_key(key);
    return std::optional<MeetingLock>{};
}

void release_lock(MeetingLock lock) { lock.release(); }

bool is_busy(const MeetingEntry& m) {
    const fs::path key = lock_key(lock_path(m));
    std::lock_guard guard(g_mutex);
    return g_held.contains(key);
}

bool locked_by_live_process(const MeetingEntry& m) {
    auto text = util::read_file(lock_path(m));
    if (!text) return false;
    auto pid = parse_lock_pid(*text);
    if (!pid) return false;
    return *pid == own_pid() || winsys::process_running(*pid);
}

}  // namespace sorvik::meeting
