// Whole-file replacement of records, settings and generated documents. The new content goes to a
// hidden temporary file beside the target, is flushed to the disk, and a rename puts it in the
// target's place, so a reader in another thread or process sees either the old or the new
// content, never a half-written file, and a power cut cannot leave an empty record behind.
//
// Thread-safety: every function may be called from any thread at once; they take no lock. The
// only shared state is the process-wide sequence number of temporary names, taken atomically.
// Two writers of the same target each write their own temporary file; the last rename wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace sorvik::util {

// For everything the program keeps in its data folder (records, recordings, transcripts, logs,
// settings, keys): owner read and write only, since meetings are nobody else's business.
inline constexpr std::filesystem::perms kPrivateFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// Mode of a newly written file, before the process umask is applied: private.
inline constexpr std::filesystem::perms kDefaultFileMode = kPrivateFileMode;
// For documents written where the user asked (exports): the mode any new file of theirs gets.
inline constexpr std::filesystem::perms kSharedFileMode = std::filesystem::perms(0666);
// kSharedFileMode less this process's umask: what a file made with it would get, for a copy
// that must not keep a private source's mode.
std::filesystem::perms shared_file_mode();
// Folders the program creates: owner only.
inline constexpr std::filesystem::perms kPrivateFolderMode = std::filesystem::perms::owner_all;

// How far a replacement goes before it returns. Durable: the content and the rename are synced to
// the disk, so a power cut leaves the old or the new record. Live: no sync; for a status that is
// rewritten every few hundred milliseconds and means nothing after a restart (the service's
// state file), where a sync per write would only wear the disk. Readers still see the old or the
// new content, never a mix.
enum class Durability { Durable, Live };

// Creates `folder` and its missing parents, each new one with kPrivateFolderMode (less the
// umask); folders that exist already are left as they are. The operating system's error, with
// no context, when one cannot be made. Every folder the program makes is made here.
Status create_private_folders(const std::filesystem::path& folder);

// Creates the folders missing between `root` and `folder` (below `root`), one level at a time,
// each private; `root` itself is never created, so a folder deleted from outside (a meeting's)
// is not made again by a late writer: "{root} is gone" over the operating system's error then.
Status create_private_folders_within(const std::filesystem::path& root, const std::filesystem::path& folder);

// Takes group and other access away from the data folder itself when it has them (it was made
// by an older version or by hand), so nothing inside can be reached by another account whatever
// its own mode. Only that one folder; a failure is the operating system's error.
Status make_folder_private(const std::filesystem::path& folder);

// Removes the temporary files that writers of `target` left in `folder` when they were killed
// mid-write (detail::temp_path names whose process is no longer running). For outputs the user
// names, before they are written again. Never fails.
void remove_stale_temps(const std::filesystem::path& folder, const std::filesystem::path& target);
// The same for the temporary files of every target in `folder` (hidden names that
// detail::temp_path gives, whose process is no longer running).
void remove_stale_temps(const std::filesystem::path& folder);

// Replaces the file at `path` with `bytes`, unchanged. Missing folders are created (private,
// see create_private_folders). The file gets `mode` (less the umask) from the moment it exists,
// never a wider one first.
//
// Failures:
// - the folder can't be created: the operating system's error, no context; nothing written;
// - the temporary file can't be written: "writing {}" with the temporary path; the temporary
//   file is removed and the target is untouched;
// - the rename fails 8 times (about 1.2 s of pauses): "renaming to {}" with the target path; the
//   temporary file is removed and the target keeps its old content.
Status write_atomic(const std::filesystem::path& path, std::string_view bytes,
                    std::filesystem::perms mode = kDefaultFileMode, Durability durability = Durability::Durable);

// write_atomic for a file inside a folder that must already be there, such as a meeting's
// folder: `path` lies below `root`; folders missing between `root` and the file are created one
// level at a time (private), `root` never. When `root` is gone (deleted from outside meanwhile)
// nothing is written and nothing is created: "{root} is gone" over the operating system's error.
// Every other failure as write_atomic's.
Status write_atomic_within(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view bytes,
                           std::filesystem::perms mode = kDefaultFileMode);

// The most a record read whole may hold.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{512} << 20;

// The whole content of a regular file (a link to one is followed), at most `max_bytes` of it.
// The operating system's error, with no context, when it can't be read: missing, a folder
// (EISDIR), no access, anything but a regular file such as a FIFO or a device (EINVAL: the open
// never waits on it), or larger than `max_bytes` (EFBIG).
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxReadBytes);

// Opens a regular file for reading without ever waiting on the open (a FIFO put in its place
// would wait for a writer): the descriptor, or -1 with errno set (EINVAL for what is not a
// regular file, EISDIR for a folder). The caller closes it.
int open_regular_for_reading(const std::filesystem::path& path);

// Copies `source` into `folder` (created private with its parents) as a private file under the
// source's file name (leading dots dropped, "file" for a stem of dots only, since readers of the
// folder leave hidden names out), or the
// first free one of stem-2.ext, stem-3.ext, ... (stem: the name before its last "." unless that
// is its first character; "file" when not valid UTF-8; ext dropped when not valid UTF-8). The
// copy is made under a temporary name and renamed into place, so a failed copy leaves no partial
// file. Failures: the folder's OS error; "bad file name: {}"; "copying {}" with the source path.
Result<std::filesystem::path> copy_under_free_name(const std::filesystem::path& folder,
                                                   const std::filesystem::path& source);
// copy_under_free_name into a folder below `root`, a folder that must already be there (a
// meeting's): the folders between are made one level at a time, `root` never. When `root` is gone
// (deleted from outside meanwhile) nothing is copied and nothing is created: "{root} is gone" over
// the operating system's error. Every other failure as copy_under_free_name's.
Result<std::filesystem::path> copy_under_free_name_within(const std::filesystem::path& root,
                                                          const std::filesystem::path& folder,
                                                          const std::filesystem::path& source);

// A fresh name for a temporary file beside `target` in `folder`: detail::temp_path for this
// process with the next sequence number (process-wide, from 0). Every writer that puts a file in
// place from a temporary one takes its name here, so no two of them ever pick the same.
std::filesystem::path next_temp_path(const std::filesystem::path& folder, const std::filesystem::path& target);

namespace detail {

// "." + the target's file name + ".tmp" + pid + "-" + sequence, in `folder`. "file" stands in for
// a file name that is missing or not valid UTF-8; a name so long that the whole would pass the
// 255 bytes a file name may have is cut (at a character boundary) to fit.
std::filesystem::path temp_path(const std::filesystem::path& folder, const std::filesystem::path& target,
                                std::uint64_t pid, std::uint64_t sequence);

inline constexpr int kRenameAttempts = 8;

// The pause after failed rename attempt `attempt` (from 0): 15 ms shifted left by min(attempt, 4).
std::chrono::milliseconds rename_retry_pause(int attempt);

using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Up to kRenameAttempts renames of `from` to `to`, pausing after every failure (the last one
// too). Returns the empty code on the first success, else the last failure's code.
std::error_code rename_with_retries(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const RenameFn& rename, const SleepFn& sleep);

// write_atomic with the pauses between rename attempts taken by `sleep` (write_atomic sleeps).
Status write_atomic_with(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode,
                         const SleepFn& sleep, Durability durability = Durability::Durable);

}  // namespace detail

}  // namespace sorvik::util
