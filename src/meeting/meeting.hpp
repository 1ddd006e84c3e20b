// The meeting store: one folder per meeting directly under the meetings folder, the in-memory
// meeting (`MeetingEntry`), the paths and readers of a meeting's files, the meeting lock, the
// list of meetings with the lookup of a user's reference, and the updates of "meeting.json".
//
// Path helpers only join names and never touch the disk. Failures are error chains; the
// operations documented as "never fails" swallow what they cannot do.
//
// Thread-safety: every function may be called from any thread. The lock set is process-wide and
// guarded by one mutex. Updates of "meeting.json" made through this module hold a file lock in
// the meeting folder across their reload, change and save, so two of them, in one process or in
// two, never lose each other's change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "model/model.hpp"

namespace sorvik::meeting {

struct MeetingEntry {
    std::filesystem::path dir;  // as given or built; never made absolute
    model::MeetingMeta meta;
};

// ---- folders and files --------------------------------------------------------------------------

// The settings' `storage_dir` (trimmed, "~" expanded) or "meetings" in the data folder.
std::filesystem::path meetings_dir(const config::Config& config);

// A new meeting folder named "%Y-%m-%d_%H%M%S" (local time) plus "_" and the slug of the hint (or
// of the title when the hint is empty). A name that is taken gets "-2", then "-2-3" and so on.
// The folder itself is created exclusively, so two processes never share one. Failures:
// "creating {}" for the meetings folder; the plain I/O error for the meeting folder or its
// "context"; the save's error (the folder then stays without "meeting.json").
Result<MeetingEntry> create(const config::Config& config, std::string_view title, const model::Source& source,
                            std::string_view name_hint);
// Same, with the creation time given (the tests and the benchmark pick it).
Result<MeetingEntry> create_at(const config::Config& config, std::string_view title, const model::Source& source,
                               std::string_view name_hint, const model::DateTime& now);

// "meeting.json" of `dir`; "reading {}" or "parsing {}" with its path on failure.
Result<MeetingEntry> load(const std::filesystem::path& dir);
// Writes the whole record to "meeting.json" atomically.
Status save(const MeetingEntry& m);

std::filesystem::path meta_path(const MeetingEntry& m);
std::filesystem::path lock_path(const MeetingEntry& m);
// Held by every update of "meeting.json" for its reload, change and save (and removed after).
std::filesystem::path update_lock_path(const MeetingEntry& m);
// Held by every hand edit of the two transcript files for their read, change and write.
std::filesystem::path transcript_lock_path(const MeetingEntry& m);
// Created by the crash handlers when a process dies of a fatal signal while processing the
// meeting (the pipeline holds a crash note on it for the whole run).
std::filesystem::path crash_note_path(const MeetingEntry& m);
std::filesystem::path notes_path(const MeetingEntry& m);
std::filesystem::path track_path(const MeetingEntry& m, model::TrackKind kind);
std::filesystem::path context_dir(const MeetingEntry& m);
std::filesystem::path analysis_path(const MeetingEntry& m);
std::filesystem::path transcript_path(const MeetingEntry& m);
std::filesystem::path transcript_md_path(const MeetingEntry& m);
std::filesystem::path raw_transcript_path(const MeetingEntry& m);
std::filesystem::path work_dir(const MeetingEntry& m);
std::filesystem::path documents_dir(const MeetingEntry& m);
std::filesystem::path voices_path(const MeetingEntry& m);

// The failure of loading a meeting file: `missing` alone when the file is not there, else
// "{file name} is damaged" with the reader's error beneath it.
ErrorChain load_error(const std::filesystem::path& file, ErrorChain read_error, std::string_view missing);

// "transcript.json", or "transcript.raw.json" when that cannot be read: a damaged one is named in
// a warning (once per file in a process) before the raw transcript stands in. When neither
// loads: "this meeting has no transcript yet", or load_error of the damaged one.
Result<model::Transcript> load_transcript(const MeetingEntry& m);
Result<model::Transcript> load_raw_transcript(const MeetingEntry& m);
// Absent on any failure.
std::optional<model::Analysis> load_analysis(const MeetingEntry& m);
// Whether "analysis.json" is there but cannot be read as notes.
bool analysis_damaged(const MeetingEntry& m);
// Before notes replace a damaged "analysis.json": renames it to "analysis.json.damaged" (or the
// first free "analysis.json.damaged-2", "-3", ...) and returns the new path; nothing when the
// file is absent or reads as notes. A failed rename is the operating system's error, and then
// the damaged file must not be replaced.
Result<std::optional<std::filesystem::path>> keep_damaged_analysis(const MeetingEntry& m);
// "this meeting has no notes yet", or load_error when "analysis.json" is there but damaged.
Result<model::Analysis> read_analysis(const MeetingEntry& m);

// Plain files of "context" (links followed), hidden names left out, in path order.
std::vector<std::filesystem::path> context_files(const MeetingEntry& m);
// The track files that exist, mic, system, mixed in this order.
std::vector<std::pair<model::TrackKind, std::filesystem::path>> audio_tracks(const MeetingEntry& m);
// The documents written for the meeting: the "md" files of "documents", as (stem, path), sorted.
std::vector<std::pair<std::string, std::filesystem::path>> list_documents(const MeetingEntry& m);

// The title when it is not blank, else "<first app or Meeting> — Mar 5, 14:30" in the offset
// `created_at` carries.
std::string display_title(const MeetingEntry& m);

// The meeting's start as "%Y-%m-%d %H:%M" in its stored offset; "≈" before the time when the
// time is only approximate (the file's time, or an import without a date source), the date alone
// when only the day is known.
std::string format_date_time(const MeetingEntry& m);

// One stamped line in "log.txt"; a failure is ignored and a missing folder is not recreated.
void append_log(const MeetingEntry& m, std::string_view text);
// Same, with the stamp's time given.
void append_log_at(const MeetingEntry& m, std::string_view text, const model::DateTime& now);

// Copies one file into "context" under a free name (report.pdf, report-2.pdf, …). The meeting's
// folder must be there: when it is gone, "{folder} is gone" and nothing is created.
Result<std::filesystem::path> attach_files(const MeetingEntry& m, const std::filesystem::path& source);

// A file of the snapshot taken before a transcript edit: its bytes, or nothing when it is absent.
// A file that is there but can't be read has no bytes and `unreadable` set with the reason: it is
// not absent, and restoring the snapshot must never delete it.
struct FileSnapshot {
    std::filesystem::path path;
    std::optional<std::string> bytes;
    bool unreadable = false;
    std::string error;
};
std::vector<FileSnapshot> file_inventory(const MeetingEntry& m);

// ---- locks --------------------------------------------------------------------------------------

// The hold of one meeting by this process. Move-only; dropping it releases the lock.
class MeetingLock {
public:
    MeetingLock(MeetingLock&& other) noexcept;
    MeetingLock& operator=(MeetingLock&& other) noexcept;
    MeetingLock(const MeetingLock&) = delete;
    MeetingLock& operator=(const MeetingLock&) = delete;
    ~MeetingLock();
    const std::filesystem::path& path() const { return file_; }

private:
    friend Result<std::optional<MeetingLock>> try_lock(const MeetingEntry& m);
    friend void release_lock(MeetingLock lock);
    MeetingLock(std::filesystem::path file, std::filesystem::path key);
    void release() noexcept;
    std::filesystem::path file_;
    std::filesystem::path key_;  // the entry in the process-wide set
};

// The lock, or nothing when the meeting is busy (held by a thread of this process or named by a
// running process in ".lock"), or the I/O error of writing ".lock". One process-wide entry per
// folder whatever path reaches it. A stale file (dead process, this process, no valid number) is
// taken over; of several processes taking over at once exactly one wins.
Result<std::optional<MeetingLock>> try_lock(const MeetingEntry& m);
// Deletes ".lock" (ignoring failures) and ends the hold.
void release_lock(MeetingLock lock);
// Whether this process holds the meeting.
bool is_busy(const MeetingEntry& m);
// Whether ".lock" names a running process (this one included).
bool locked_by_live_process(const MeetingEntry& m);
// The process id a lock file's text names: trimmed, one optional "+", decimal digits, fits 32 bits.
std::optional<std::uint32_t> parse_lock_pid(std::string_view text);

// ---- list and references ------------------------------------------------------------------------

// Every loadable meeting folder directly in the meetings folder, newest first (by instant; ties in
// enumeration order). A damaged "meeting.json" is skipped with the warning "skipping {}: {}".
std::vector<MeetingEntry> list_all(const config::Config& config);
// The same list, with the count of the folders skipped: a "meeting.json" that is there but
// cannot be read or parsed. Lists that leave them out say how many there are.
struct MeetingList {
    std::vector<MeetingEntry> meetings;
    std::size_t unreadable = 0;
};
MeetingList list_all_counted(const config::Config& config);
// The meetings as read last time, by folder, with the time and size their "meeting.json" had
// then: a reread with it loads only the records whose file changed (a window rereads its list
// every few seconds; a data folder holds thousands).
struct ListCache {
    struct Known {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        MeetingEntry entry;
    };
    std::map<std::filesystem::path, Known> known;
};
// list_all_counted, taking the unchanged records from `cache` and leaving in it what this read found.
MeetingList list_all_counted(const config::Config& config, ListCache& cache);
std::vector<MeetingEntry> list_in_project(const config::Config& config, std::string_view project);
// A folder path holding "meeting.json", "last"/"latest", an id, or the unique start of an id (an
// exact id wins among several). A blank reference matches nothing.
Result<MeetingEntry> resolve(const config::Config& config, std::string_view reference);

// Reads "meeting.json" again into `m.meta`. The updates that write it are in meeting/update.hpp.
Status reload(MeetingEntry& m);

}  // namespace sorvik::meeting
