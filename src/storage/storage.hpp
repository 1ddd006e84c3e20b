// Where the space goes and how it is freed: folder sizes, the usage of one meeting, the storage
// report, removing a meeting's audio, and the clean-up run with the thread that repeats it.
//
// Sizes never follow links: a link counts with its own length, and nothing behind it is counted
// or deleted.
//
// Thread-safety: every function may be called from any thread. A clean-up run takes the meeting
// lock of each meeting it changes; the report takes none.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "util/stop.hpp"
#include "util/thread.hpp"

namespace sorvik::storage {

struct MeetingUsage {
    std::uint64_t audio_bytes = 0;
    std::uint64_t context_bytes = 0;
    std::uint64_t work_bytes = 0;
    std::uint64_t other_bytes = 0;  // the folder less the three above, never below 0
    std::uint64_t total() const { return audio_bytes + context_bytes + work_bytes + other_bytes; }
    friend bool operator==(const MeetingUsage&, const MeetingUsage&) = default;
};

// Bytes under `path`, links not followed; what cannot be read counts 0.
std::uint64_t folder_size(const std::filesystem::path& path);
MeetingUsage meeting_usage(const meeting::MeetingEntry& m);
// "transcript.json" or "transcript.raw.json" exists.
bool has_transcript(const meeting::MeetingEntry& m);
// "999 B", "1 KB", "2 MB", "1.5 GB" (decimal units).
std::string format_size(std::uint64_t bytes);

// Deletes the track files (and "context" when `attachments`), returning the bytes freed. Fails
// with "this meeting has no transcript yet, so its audio is kept" and touches nothing when there
// is no transcript; a failed deletion ends it with the system's error. Takes no lock.
Result<std::uint64_t> remove_audio(const meeting::MeetingEntry& m, bool attachments);

// Removes a meeting folder with everything in it, links removed as links and never followed,
// "meeting.json" last: a deletion that stops half-way leaves a folder that is still listed, so it
// can be finished later. The file system's error of the first failure.
std::error_code remove_meeting_folder(const std::filesystem::path& dir);

struct CleanupSummary {
    std::uint64_t audio_removed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t freed_bytes = 0;
    friend bool operator==(const CleanupSummary&, const CleanupSummary&) = default;
};

// Whole days from the meeting's reference point to `now`, truncated toward zero; negative for a
// point in the future. The reference point is `ended_at`, else `created_at`, but never earlier
// than the creation time in the folder's name: a recording imported today counts from today,
// however old the recording is.
std::int64_t age_days(const meeting::MeetingEntry& m, const model::DateTime& now);

// One pass of the clean-up rules over every meeting (delete, else remove audio; then "work" once
// more than 6 days old), each under its lock. Never fails; what it cannot do is logged or skipped.
CleanupSummary run_cleanup(const config::Config& config, const model::DateTime& now);

// Ages the clean-up cannot trust, so it holds its deletions (the other rules still run): the
// wall clock moved against the steady clock, or a meeting was recorded so recently, in running
// time, that its age by the wall clock says nothing. A wrong clock would otherwise delete
// meetings recorded minutes before.
struct DeletionHold {
    bool clock_moved = false;
    std::function<bool(const meeting::MeetingEntry&)> recorded_recently;  // none: no meeting is
};
CleanupSummary run_cleanup(const config::Config& config, const model::DateTime& now, const DeletionHold& hold);

// How far the wall clock may move against the steady clock between two runs, and how long a
// recording made by this process has its deletion held (both one day of running time).
inline constexpr std::chrono::hours kTrustedClockDrift{24};
inline constexpr std::chrono::hours kRecentRecording{24};

// Whether the wall clock moved more than kTrustedClockDrift against the steady clock between two
// readings of both.
bool clock_moved(const model::DateTime& wall_before, std::chrono::steady_clock::time_point steady_before,
                 const model::DateTime& wall_now, std::chrono::steady_clock::time_point steady_now);

// Notes that this process recorded the meeting in `dir` at `at` (steady clock), and whether it did
// so less than kRecentRecording before `now`. Process-wide; any thread.
void note_recorded(const std::filesystem::path& dir, std::chrono::steady_clock::time_point at);
bool recorded_since(const std::filesystem::path& dir, std::chrono::steady_clock::time_point now);

using StopFlag = std::shared_ptr<util::StopSignal>;

// What the loop needs from the world, replaceable in tests.
struct LoopHooks {
    std::function<std::chrono::steady_clock::time_point()> monotonic_now;
    std::function<void(std::chrono::seconds)> sleep;
    std::function<config::Config()> load_settings;  // the defaults when "config.toml" fails
    std::function<model::DateTime()> wall_now;
    // One run at the wall time given, deletions held when `hold` says so.
    std::function<void(const config::Config&, const model::DateTime&, const DeletionHold&)> run;
};
LoopHooks default_loop_hooks();

inline constexpr std::chrono::seconds kFirstCleanupDelay{120};
inline constexpr std::chrono::seconds kCleanupInterval{21600};
inline constexpr std::chrono::seconds kStopCheckStep{5};

// The first run 120 s after the start, then 6 hours after the end of each run; looks at the flag
// every 5 s and returns once it is set. When the wall clock moved against the steady clock since
// the last run, deletions are held for the next kTrustedClockDrift of running time.
void cleanup_loop(const StopFlag& stop);
void cleanup_loop(const StopFlag& stop, const LoopHooks& hooks);
// Starts the thread "cleanup" running the loop, for its owner to join: between runs it waits on
// the flag, so it ends at once when asked (a run in progress is finished first).
Result<util::JoinHandle> spawn_cleanup_thread(StopFlag stop);

}  // namespace sorvik::storage

namespace sorvik::meeting {

// One meeting in the storage report.
struct MeetingSummaryRow {
    std::filesystem::path dir;
    std::string title;
    model::DateTime created_at;
    storage::MeetingUsage usage;
    bool has_transcript = false;
};

std::vector<MeetingSummaryRow> summary_rows(std::vector<MeetingEntry> meetings);

}  // namespace sorvik::meeting

namespace sorvik::storage {

struct StorageReport {
    std::vector<meeting::MeetingSummaryRow> rows;  // largest total first; ties newest first
    MeetingUsage totals;
    std::uint64_t models_bytes = 0;
};

StorageReport storage_report(const config::Config& config);

}  // namespace sorvik::storage
