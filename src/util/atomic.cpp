#include "util/atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "util/leftovers.hpp"

namespace fs = std::filesystem;

namespace sorvik::util {

namespace {

std::atomic<std::uint64_t> g_sequence{0};

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

int open_regular_for_reading(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return -1;
    }
    // Reads of a regular file never block anyway; the flag is dropped for the callers' sake.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

// O_EXCL so the mode given here is the file's mode and a planted link is not followed. A file of
// the same name can only be left over from an earlier process that had our pid and died
// mid-write; it is removed and the create tried once more.
int create_exclusive(const fs::path& path, fs::perms mode) {
    const auto open_once = [&] {
        int fd;
        do {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = open_once();
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = open_once();
    return fd;
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::error_code write_temp(const fs::path& temp, std::string_view bytes, fs::perms mode, Durability durability) {
    base::Fd fd(create_exclusive(temp, mode));
    if (fd.get() < 0) return last_error();
    if (auto ec = write_all(fd.get(), bytes)) return ec;
    // The data must be on the disk before the rename makes it the record; otherwise a power cut
    // can leave a renamed but empty file.
    if (durability == Durability::Durable && ::fsync(fd.get()) != 0) return last_error();
    if (fd.close() != 0) return last_error();
    return {};
}

// Makes the rename itself durable. Best effort: the new content is already in place and
// readable, and some file systems refuse to sync a folder.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace detail {

fs::path temp_path(const fs::path& folder, const fs::path& target, std::uint64_t pid, std::uint64_t sequence) {
    constexpr std::size_t kMaxName = 255;
    fs::path name = target.filename();
    std::string text = name.native();
    if (text.empty() || text == "." || text == ".." || base::display(name) != text) text = "file";
    const std::string tail = fmt::format(".tmp{}-{}", pid, sequence);
    if (1 + text.size() + tail.size() > kMaxName) {
        std::size_t keep = kMaxName - 1 - tail.size();
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
        text.resize(keep);
    }
    return folder / fmt::format(".{}{}", text, tail);
}

std::chrono::milliseconds rename_retry_pause(int attempt) {
    return std::chrono::milliseconds(15 << std::min(attempt, 4));
}

std::error_code rename_with_retries(const fs::path& from, const fs::path& to, const RenameFn& rename,
                                    const SleepFn& sleep) {
    std::error_code last;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        last = rename(from, to);
        if (!last) return {};
        sleep(rename_retry_pause(attempt));
    }
    return last;
}

}  // namespace detail

fs::path next_temp_path(const fs::path& folder, const fs::path& target) {
    const std::uint64_t sequence = g_sequence.fetch_add(1, std::memory_order_relaxed);
    return detail::temp_path(folder, target, static_cast<std::uint64_t>(::getpid()), sequence);
}


Status write_atomic(const fs::path& path, std::string_view bytes, fs::perms mode, Durability durability) {
    return detail::write_atomic_with(
        path, bytes, mode, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }, durability);
}

// The folders from below `root` down to `folder`, each made without its parents, so a `root`
// that is gone stays gone (the first mkdir fails) instead of being made again.
Status create_private_folders_within(const fs::path& root, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return fail(ErrorChain::os(std::make_error_code(std::errc::no_such_file_or_directory))
                        .context(fmt::format("{} is gone", base::display(root))));
    const fs::path rel = folder.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return fail_fmt("{} lies outside {}", base::display(folder), base::display(root));
    fs::path at = root;
    for (const fs::path& part : rel) {
        if (part == ".") continue;
        at /= part;
        if (::mkdir(at.c_str(), static_cast<mode_t>(kPrivateFolderMode)) == 0) continue;
        const int err = errno;
        if (err == EEXIST && fs::is_directory(at, ec)) continue;
        if (err == ENOENT)
            return fail(ErrorChain::os(std::make_error_code(std::errc::no_such_file_or_directory))
                            .context(fmt::format("{} is gone", base::display(root))));
        return fail(ErrorChain::os(err == EEXIST ? std::make_error_code(std::errc::not_a_directory)
                                                 : std::error_code(err, std::generic_category())));
    }
    return {};
}

namespace {

Status write_prepared(const fs::path& path, const fs::path& folder, std::string_view bytes, fs::perms mode,
                      const detail::SleepFn& sleep, Durability durability);

}  // namespace

Status write_atomic_within(const fs::path& root, const fs::path& path, std::string_view bytes, fs::perms mode) {
    const fs::path folder = path.parent_path();
    SORVIK_TRY_VOID(create_private_folders_within(root, folder));
    Status written = write_prepared(
        path, folder, bytes, mode, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        Durability::Durable);
    std::error_code ec;
    if (!written && !fs::is_directory(root, ec))
        return fail(std::move(written.error()).context(fmt::format("{} is gone", base::display(root))));
    return written;
}

Status detail::write_atomic_with(const fs::path& path, std::string_view bytes, fs::perms mode, const SleepFn& sleep,
                                 Durability durability) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    SORVIK_TRY_VOID(create_private_folders(folder));
    return write_prepared(path, folder, bytes, mode, sleep, durability);
}

namespace {

Status write_prepared(const fs::path& path, const fs::path& folder, std::string_view bytes, fs::perms mode,
                      const detail::SleepFn& sleep, Durability durability) {

    const fs::path temp = next_temp_path(folder, path);
    if (auto write_ec = write_temp(temp, bytes, mode, durability)) {
        // A failed write (a full disk, say) would otherwise leave a hidden file behind each time.
        ::unlink(temp.c_str());
        return fail(ErrorChain::os(write_ec).context(fmt::format("writing {}", base::display(temp))));
    }

    const auto rename = [](const fs::path& from, const fs::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
    };
    if (auto rename_ec = detail::rename_with_retries(temp, path, rename, sleep)) {
        ::unlink(temp.c_str());
        return fail(ErrorChain::os(rename_ec).context(fmt::format("renaming to {}", base::display(path))));
    }
    if (durability == Durability::Durable) sync_folder(folder);
    return {};
}

}  // namespace

Status create_private_folders(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    // Parents first, so each folder made here gets the private mode.
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) SORVIK_TRY_VOID(create_private_folders(parent));
    if (::mkdir(folder.c_str(), static_cast<mode_t>(kPrivateFolderMode)) == 0 || errno == EEXIST) {
        if (fs::is_directory(folder, ec)) return {};
        return fail(ErrorChain::os(std::make_error_code(std::errc::not_a_directory)));
    }
    return fail(ErrorChain::os(last_error()));
}

fs::perms shared_file_mode() {
    // The umask can only be read by setting it, which races with other threads; the kernel
    // shows it in /proc instead.
    unsigned mask = 022;
    if (auto status = read_file("/proc/self/status")) {
        if (const auto at = status->find("\nUmask:"); at != std::string::npos) {
            mask = static_cast<unsigned>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
        }
    }
    return fs::perms(0666 & ~mask);
}

Status make_folder_private(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(ErrorChain::os(last_error()));
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 077) == 0 || st.st_uid != ::getuid()) return {};
    if (::chmod(folder.c_str(), st.st_mode & 0700) != 0) return fail(ErrorChain::os(last_error()));
    return {};
}

void remove_stale_temps(const fs::path& folder, const fs::path& target) {
    // The name detail::temp_path gives, up to the pid: "." + name + ".tmp".
    const std::string head = detail::temp_path(folder, target, 0, 0).filename().native();
    const std::string prefix = head.substr(0, head.size() - std::string_view("0-0").size());
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 >= rest.size()) continue;
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; })) continue;
        // A writer that still runs (this process among them) keeps its file.
        if (!owner_gone(std::string_view(rest).substr(0, dash))) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

void remove_stale_temps(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with('.')) continue;
        // ".{name}.tmp{pid}-{sequence}": the last ".tmp" is followed by digits, a dash, digits.
        const auto tmp = name.rfind(".tmp");
        if (tmp == std::string::npos || tmp == 0) continue;
        const std::string rest = name.substr(tmp + 4);
        const auto dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 >= rest.size()) continue;
        if (!std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; })) continue;
        if (rest.find('-', dash + 1) != std::string::npos) continue;
        if (!owner_gone(std::string_view(rest).substr(0, dash))) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
    // Without blocking on the open: a FIFO put where a record belongs would wait for a writer.
    base::Fd fd(open_regular_for_reading(path));
    if (fd.get() < 0) return fail(ErrorChain::os(last_error()));

    std::string out;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(ErrorChain::os(std::make_error_code(std::errc::file_too_large)));
        out.reserve(static_cast<size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        // A file that grows while it is read is bounded all the same.
        if (out.size() > max_bytes) return fail(ErrorChain::os(std::make_error_code(std::errc::file_too_large)));
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ErrorChain::os(last_error()));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace sorvik::util

namespace sorvik::util {

namespace {

// The name for the n-th try: the file name itself, then stem-n.ext.
fs::path candidate_name(const fs::path& name, unsigned n) {
    if (n < 2) return name;
    std::string stem = name.stem().string();
    if (stem.empty() || !base::is_valid_utf8(stem)) stem = "file";
    std::string ext = name.extension().string();
    if (!base::is_valid_utf8(ext)) ext.clear();
    return fs::path(fmt::format("{}-{}{}", stem, n, ext));
}

// Readers of an attachment folder leave hidden names out (the temporary files of writers among
// them), so a copy may not start with a dot: ".notes.txt" is stored as "notes.txt" and "..txt",
// whose stem is only dots, as "file.txt".
fs::path visible_name(const fs::path& name) {
    std::string stem = name.stem().native();
    const auto first = stem.find_first_not_of('.');
    stem = first == std::string::npos ? std::string("file") : stem.substr(first);
    return fs::path(stem + name.extension().native());
}

bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// copy_under_free_name once `folder` is there.
Result<fs::path> copy_into(const fs::path& folder, const fs::path& source) {
    // Copies of earlier runs killed half-way stay hidden in the folder otherwise.
    remove_stale_temps(folder);
    std::error_code ec;

    const fs::path given = source.filename();
    if (given.empty() || given == "." || given == "..") return fail(base::bad_file_name_error(source));
    const fs::path name = visible_name(given);
    const auto copy_error = [&](std::error_code e) {
        return fail(ErrorChain::os(e).context(fmt::format("copying {}", base::display(source))));
    };

    const fs::path tmp = next_temp_path(folder, name);
    fs::copy_file(source, tmp, ec);
    // The copy took the source's mode; in the data folder it is the user's alone.
    if (!ec) fs::permissions(tmp, kPrivateFileMode, fs::perm_options::replace, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return copy_error(ec);
    }
    // A hard link never replaces an entry that appeared since the name was judged free.
    for (unsigned n = 1;; ++n) {
        const fs::path dest = folder / candidate_name(name, n);
        if (taken(dest)) continue;
        if (::link(tmp.c_str(), dest.c_str()) == 0) {
            fs::remove(tmp, ec);
            return dest;
        }
        const int err = errno;
        if (err == EEXIST) continue;
        // A file system without hard links: a rename into the free name.
        fs::rename(tmp, dest, ec);
        if (!ec) return dest;
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return copy_error(ec);
    }
}

}  // namespace

Result<fs::path> copy_under_free_name(const fs::path& folder, const fs::path& source) {
    SORVIK_TRY_VOID(create_private_folders(folder));
    return copy_into(folder, source);
}

Result<fs::path> copy_under_free_name_within(const fs::path& root, const fs::path& folder, const fs::path& source) {
    SORVIK_TRY_VOID(create_private_folders_within(root, folder));
    Result<fs::path> copied = copy_into(folder, source);
    // Deleted while the copy was made: its temporary file went with the folder.
    std::error_code ec;
    if (!copied && !fs::is_directory(root, ec))
        return fail(std::move(copied.error()).context(fmt::format("{} is gone", base::display(root))));
    return copied;
}

}  // namespace sorvik::util
