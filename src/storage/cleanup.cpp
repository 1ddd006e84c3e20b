// The clean-up run and the thread that repeats it.
#include "storage/storage.hpp"

#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"

namespace sorvik::storage {

namespace fs = std::filesystem;
using meeting::MeetingEntry;

namespace {

auto logger() { return util::log::get("sorvik::storage"); }

// The creation time a folder name such as "2025-03-05_140307_standup" records, in local time.
std::optional<std::chrono::sys_seconds> created_from_id(std::string_view id) {
    // The date and time take 17 characters ("2025-03-05_140307"), so this length check also keeps
    // each index below in range. Whatever follows them is ignored.
    if (id.size() < 17 || id[4] != '-' || id[7] != '-' || id[10] != '_') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (id[i] < '0' || id[i] > '9') return std::nullopt;
            v = v * 10 + (id[i] - '0');
        }
        return v;
    };
    auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(13, 2), s = num(15, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(unsigned(*mo)),
                                          std::chrono::day(unsigned(*d))};
    // ok() rejects dates that do not exist, such as February 30. The name then counts as recording
    // no time at all, rather than a shifted one.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const auto local = std::chrono::local_days(ymd) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
                       std::chrono::seconds(*s);
    return util::local_to_instant(local);
}

// Folders recorded by this process, shared between threads; `mutex` guards the map. Times are on
// the steady clock, so a change of the wall clock does not affect them.
struct RecordedHere {
    std::mutex mutex;
    std::map<fs::path, std::chrono::steady_clock::time_point> at;  // absolute, lexically normal
};
RecordedHere& recorded_here() {
    static RecordedHere r;
    return r;
}

// Gives one spelling per folder, so "a/../b" and "b" find the same entry. Symbolic links are not
// resolved, and the path as given is used when it cannot be made absolute.
fs::path folder_key(const fs::path& dir) {
    std::error_code ec;
    fs::path abs = fs::absolute(dir, ec);
    return (ec ? dir : abs).lexically_normal();
}

bool busy_status(model::MeetingStatus s) {
    return s == model::MeetingStatus::Recording || s == model::MeetingStatus::Transcribing ||
           s == model::MeetingStatus::Analyzing;
}

}  // namespace

// Deletes meeting.json only after the other contents, so a failure among them leaves the meeting's
// record in place. The lock file stays until the final remove_all. A symbolic link is removed
// itself, without touching the folder it points to.
std::error_code remove_meeting_folder(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(dir, ec))) {
        fs::remove(dir, ec);
        return ec;
    }
    // Names are collected before anything is deleted, because changing a directory while iterating
    // over it leaves open which entries the iterator still visits.
    std::vector<fs::path> entries;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return ec;
    for (const auto& e : entries) {
        const auto name = e.filename();
        if (name == "meeting.json" || name == ".lock") continue;
        fs::remove_all(e, ec);
        if (ec) return ec;
    }
    fs::remove(dir / "meeting.json", ec);
    if (ec) return ec;
    fs::remove_all(dir, ec);
    return ec;
}

// Refuses without a transcript, since the audio would then be the only record of what was said.
// Stops at the first failure; tracks removed before it stay removed.
Result<std::uint64_t> remove_audio(const MeetingEntry& m, bool attachments) {
    if (!has_transcript(m)) return fail_msg("this meeting has no transcript yet, so its audio is kept");
    std::uint64_t freed = 0;
    for (const auto& [kind, file] : meeting::audio_tracks(m)) {
        // Measured before the removal, since afterwards there is nothing left to measure.
        const std::uint64_t size = folder_size(file);
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) return fail(ErrorChain::os(ec));
        freed += size;
    }
    const fs::path context = meeting::context_dir(m);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing and is removed.
    if (attachments && fs::exists(fs::symlink_status(context, ec))) {
        const std::uint64_t size = folder_size(context);
        fs::remove_all(context, ec);
        if (ec) return fail(ErrorChain::os(ec));
        freed += size;
    }
    if (freed != 0)
        meeting::append_log(m, attachments ? "audio and attached files removed to save space"
                                           : "audio removed to save space");
    return freed;
}

// Full days since the meeting ended, or was created when no end is recorded. If the folder name
// holds a later time, that one counts, so a record stamped by a clock running behind does not make
// the meeting look older. One second short of 7 days gives 6; a reference one hour in the future
// gives 0.
std::int64_t age_days(const MeetingEntry& m, const model::DateTime& now) {
    auto reference = std::chrono::floor<std::chrono::seconds>((m.meta.ended_at ? *m.meta.ended_at : m.meta.created_at).instant);
    if (auto created = created_from_id(m.meta.id); created && *created > reference) reference = *created;
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(now.instant) - reference;
    return elapsed.count() / 86400;  // integer division truncates toward zero
}

// Compares how far each clock advanced between two runs. If the wall clock gained 50 hours while
// the steady clock gained 6, the drift is 44 hours; a clock set back gives a negative drift, hence
// both tests. Where the steady clock stops during suspend, as on Linux, a long suspend counts as a
// move too.
bool clock_moved(const model::DateTime& wall_before, std::chrono::steady_clock::time_point steady_before,
                 const model::DateTime& wall_now, std::chrono::steady_clock::time_point steady_now) {
    const auto wall = std::chrono::duration_cast<std::chrono::seconds>(wall_now.instant - wall_before.instant);
    const auto steady = std::chrono::duration_cast<std::chrono::seconds>(steady_now - steady_before);
    const auto drift = wall - steady;
    return drift > kTrustedClockDrift || drift < -kTrustedClockDrift;
}

void note_recorded(const fs::path& dir, std::chrono::steady_clock::time_point at) {
    auto& r = recorded_here();
    std::lock_guard guard(r.mutex);
    r.at[folder_key(dir)] = at;
}

// False for a folder never noted by this process, so recordings from before a restart are not
// recognised here.
bool recorded_since(const fs::path& dir, std::chrono::steady_clock::time_point now) {
    auto& r = recorded_here();
    std::lock_guard guard(r.mutex);
    const auto it = r.at.find(folder_key(dir));
    return it != r.at.end() && now - it->second < kRecentRecording;
}

// An empty hold holds nothing back: age alone decides on deletion.
CleanupSummary run_cleanup(const config::Config& config, const model::DateTime& now) {
    return run_cleanup(config, now, DeletionHold{});
}

// Handles each meeting under its lock: delete it, or else remove old audio and then old work
// files. A hold delays only the deletion of whole meetings. A failure is logged or passed over and
// the run goes on with the next meeting.
CleanupSummary run_cleanup(const config::Config& config, const model::DateTime& now, const DeletionHold& hold) {
    CleanupSummary sum;
    const auto& rules = config.cleanup;
    if (hold.clock_moved && rules.delete_after_days != 0)
        logger()->warn("the clock moved by more than a day since the last clean-up; no meeting is deleted until "
                       "it has run a day on this clock");
    for (const MeetingEntry& m : meeting::list_all(config)) {
        if (busy_status(m.meta.status)) continue;
        // Skips the meeting both when locking fails and when someone else holds the lock. From
        // here on each path must release it.
        auto lock = meeting::try_lock(m);
        if (!lock || !*lock) continue;
        const std::int64_t age = age_days(m, now);
        // `recorded_recently` may be unset, and calling an empty std::function throws.
        const bool held = hold.clock_moved || (hold.recorded_recently && hold.recorded_recently(m));

        // This branch does not skip the rest: a held meeting still goes through the audio and
        // work-folder steps below.
        if (rules.delete_after_days != 0 && age >= std::int64_t{rules.delete_after_days} && held) {
            logger()->info("not deleting {} yet: its age ({} days) comes from a clock that cannot be trusted now",
                           m.meta.id, age);
        } else if (rules.delete_after_days != 0 && age >= std::int64_t{rules.delete_after_days}) {
            // Deleted while still held, so no job takes the meeting up in the middle.
            const std::uint64_t size = folder_size(m.dir);
            const std::error_code ec = remove_meeting_folder(m.dir);
            meeting::release_lock(std::move(**lock));
            if (ec) {
                logger()->warn("could not delete {}: {}", base::display(m.dir), ErrorChain::os(ec).full());
            } else {
                logger()->info("deleted {} ({} days old, cleanup.delete_after_days)", m.meta.id, age);
                ++sum.deleted;
                sum.freed_bytes += size;
            }
            // The lock was already released and moved from, so the steps below, which release it
            // again, must not run.
            continue;
        }

        // Checking for a transcript here keeps meetings without one from causing remove_audio's
        // refusal, and a warning, on each run.
        if (rules.audio_after_days != 0 && age >= std::int64_t{rules.audio_after_days} && has_transcript(m)) {
            std::error_code ec;
            const bool any_track = !meeting::audio_tracks(m).empty();
            const bool context = rules.attachments && fs::exists(fs::symlink_status(meeting::context_dir(m), ec));
            // Without this test a meeting whose audio is already gone would be counted in
            // `audio_removed` again on each run.
            if (any_track || context) {
                auto freed = remove_audio(m, rules.attachments);
                if (freed) {
                    ++sum.audio_removed;
                    sum.freed_bytes += *freed;
                } else {
                    logger()->warn("could not remove the audio of {}: {}", m.meta.id, freed.error().full());
                }
            }
        }

        const fs::path work = meeting::work_dir(m);
        std::error_code ec;
        // Applies from 7 full days on, whatever the configured rules say. A failed removal adds
        // nothing to the freed bytes.
        if (age > 6 && fs::exists(fs::symlink_status(work, ec))) {
            const std::uint64_t size = folder_size(work);
            fs::remove_all(work, ec);
            if (!ec) sum.freed_bytes += size;
        }
        meeting::release_lock(std::move(**lock));
    }
    if (sum.freed_bytes != 0 || sum.audio_removed != 0 || sum.deleted != 0)
        logger()->info("cleanup: removed the audio of {} meetings, deleted {} meetings, freed {}", sum.audio_removed,
                       sum.deleted, format_size(sum.freed_bytes));
    return sum;
}

LoopHooks default_loop_hooks() {
    return LoopHooks{
        .monotonic_now = [] { return std::chrono::steady_clock::now(); },
        .sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); },
        .load_settings =
            [] {
                // Settings that cannot be loaded are replaced by the defaults, so the run still
                // takes place.
                auto loaded = config::load();
                return loaded ? std::move(*loaded) : config::default_config();
            },
        .wall_now = [] { return model::DateTime::now(); },
        .run = [](const config::Config& c, const model::DateTime& now,
                  const DeletionHold& hold) { (void)run_cleanup(c, now, hold); },
    };
}

void cleanup_loop(const StopFlag& stop) { cleanup_loop(stop, default_loop_hooks()); }

// Waits out the first delay, then runs whenever `due` has passed, sleeping in short steps between
// checks. The stop flag is read once per step, so a stop during a run takes effect after that run.
// All clocks and effects go through the hooks, which lets a caller drive the loop without real
// time passing.
void cleanup_loop(const StopFlag& stop, const LoopHooks& hooks) {
    auto due = hooks.monotonic_now() + kFirstCleanupDelay;
    // The clocks at the last run, and until when (running time) deletions wait after a jump.
    std::optional<std::pair<model::DateTime, std::chrono::steady_clock::time_point>> last;
    std::optional<std::chrono::steady_clock::time_point> held_until;
    while (!stop->load()) {
        if (hooks.monotonic_now() >= due) {
            const auto steady = hooks.monotonic_now();
            const model::DateTime wall = hooks.wall_now();
            // Needs an earlier run to compare with, so the first run never finds a jump. A further
            // jump during the wait starts the wait anew.
            if (last && clock_moved(last->first, last->second, wall, steady)) held_until = steady + kTrustedClockDrift;
            // Stored even after a jump, so the next run measures against the new clock and does
            // not report the same jump again.
            last = {wall, steady};
            const DeletionHold hold{.clock_moved = held_until && steady < *held_until,
                                    .recorded_recently = [steady](const MeetingEntry& m) {
                                        return recorded_since(m.dir, steady);
                                    }};
            // Settings are loaded anew for each run, so changes apply without a restart.
            hooks.run(hooks.load_settings(), wall, hold);
            // Counted from the end of the run, so a slow run does not shorten the pause after it.
            due = hooks.monotonic_now() + kCleanupInterval;
        }
        hooks.sleep(kStopCheckStep);
    }
}

Result<util::JoinHandle> spawn_cleanup_thread(StopFlag stop) {
    LoopHooks hooks = default_loop_hooks();
    // Waits on the stop flag instead of sleeping. This lambda copies `stop`, and must do so before
    // the next statement moves it into the thread's own lambda.
    hooks.sleep = [stop](std::chrono::seconds total) { (void)stop->wait_for(total); };
    return util::spawn_named("cleanup", [stop = std::move(stop), hooks = std::move(hooks)] { cleanup_loop(stop, hooks); });
}

}  // namespace sorvik::storage
