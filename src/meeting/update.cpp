// Updates of "meeting.json": reload, change, save.
#include "meeting/update.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/file_lock.hpp"

namespace sorvik::meeting {

namespace fs = std::filesystem;
using model::MeetingMeta;

// The meta is replaced after the load has succeeded, so a failed load leaves the caller's copy as
// it was.
Status reload(MeetingEntry& m) {
    auto fresh = SORVIK_TRY(load(m.dir));
    m.meta = std::move(fresh.meta);
    return {};
}

namespace {

Status deleted(const MeetingEntry& m) {
    return fail_fmt("the meeting folder {} no longer exists; the meeting was deleted", base::display(m.dir));
}

// With the error code overload a check that fails reads as "no folder" instead of throwing.
bool folder_exists(const MeetingEntry& m) {
    std::error_code ec;
    return fs::is_directory(m.dir, ec);
}

// A change that may refuse: then nothing is saved. The reload, the change and the save happen
// under the record's file lock, so an update made meanwhile by another thread or process is
// never overwritten by a copy read before it.
Status update_checked(MeetingEntry& m, const std::function<Status(MeetingMeta&)>& change,
                      std::chrono::milliseconds wait) {
    // The lock file's create would fail in a deleted folder anyway; this names the reason.
    if (!folder_exists(m)) {
        // Nothing can be saved here, but the change still runs so that the caller's copy holds it.
        // If the change refuses, its own error is returned rather than the one about the deleted
        // folder.
        SORVIK_TRY_VOID(change(m.meta));
        return deleted(m);
    }
    auto lock = util::FileLock::take(update_lock_path(m), wait);
    if (!lock) {
        // The folder can vanish between the first check and the taking of the lock, so a second
        // look tells a deletion from other lock failures.
        if (!folder_exists(m)) {
            SORVIK_TRY_VOID(change(m.meta));
            return deleted(m);
        }
        return fail(std::move(lock.error()).context(fmt::format("changing {}", base::display(meta_path(m)))));
    }
    // An error was handled above; an empty result means the wait ran out. Returning before the
    // reload and the change keeps the caller's copy untouched.
    if (!*lock)
        return fail_fmt("{} is being changed by another program; nothing was changed, try again in a moment",
                        base::display(meta_path(m)));
    (void)reload(m);
    // The change must come after the reload, which would otherwise overwrite it with the values
    // from the file. A refusal leaves before the save, and the lock stays in scope until the save
    // has returned.
    SORVIK_TRY_VOID(change(m.meta));
    // The atomic writer would recreate a folder deleted while the lock was awaited.
    if (!folder_exists(m)) return deleted(m);
    return save(m);
}

}  // namespace

namespace detail {

Status update_with_wait(MeetingEntry& m, const std::function<void(MeetingMeta&)>& change,
                        std::chrono::milliseconds wait) {
    // Wraps a change that cannot refuse as one that reports success, so both kinds share the same
    // locking and saving.
    return update_checked(
        m,
        [&](MeetingMeta& meta) -> Status {
            change(meta);
            return {};
        },
        wait);
}

}  // namespace detail

Status update_with(MeetingEntry& m, const std::function<void(MeetingMeta&)>& change) {
    return detail::update_with_wait(m, change, kUpdateLockWait);
}

Status update_status(MeetingEntry& m, model::MeetingStatus status, std::optional<std::string> error) {
    return update_with(m, [&](MeetingMeta& meta) {
        meta.status = status;
        // Callbacks here move out of their captured arguments, which works because update_checked
        // calls the change at most once on every path. A second call, in a retry for example,
        // would store moved-from values. Passing no error clears a stored one.
        meta.error = std::move(error);
    });
}

Status update_pipeline_status(MeetingEntry& m, const PipelineStatus& s) { return update_status(m, s.status, s.error); }

Status update_title(MeetingEntry& m, std::string title) {
    return update_with(m, [&](MeetingMeta& meta) { meta.title = std::move(title); });
}

Status update_details(MeetingEntry& m, std::vector<std::string> participants, std::string notes, std::string title) {
    // The three fields are replaced together, so an empty argument clears its field rather than
    // keeping the old value.
    return update_with(m, [&](MeetingMeta& meta) {
        meta.participants = std::move(participants);
        meta.notes = std::move(notes);
        meta.title = std::move(title);
    });
}

Status update_project(MeetingEntry& m, std::optional<std::string> project) {
    return update_with(m, [&](MeetingMeta& meta) { meta.project = std::move(project); });
}

Status update_project_suggested(MeetingEntry& m, std::string project) {
    return update_with(m, [&](MeetingMeta& meta) { meta.project = std::move(project); });
}

Status update_done_item(MeetingEntry& m, const std::string& key, bool done) {
    return update_with(m, [&](MeetingMeta& meta) {
        auto& items = meta.done_items;
        // Erasing takes out every copy of the key, and adding looks for it first, so repeating
        // either call leaves the list the same.
        if (!done) {
            std::erase(items, key);
        } else if (std::find(items.begin(), items.end(), key) == items.end()) {
            items.push_back(key);
        }
    });
}

Status mark_item_done(MeetingEntry& m, const std::string& key) { return update_done_item(m, key, true); }

model::DateTime end_after_start(const model::DateTime& start, const model::DateTime& end, double duration_secs) {
    if (end.instant >= start.instant) return end;
    // A length that is not finite or not positive counts as 0, which makes the end equal the
    // start. The cap of 1e9 seconds keeps the cast to an integer in range. For a start at
    // 10:00:00, an end at 09:59:30 and 90.5 s, ms is 90500 and the result is 10:01:30.5.
    const double ms = std::isfinite(duration_secs) && duration_secs > 0 ? std::min(duration_secs, 1e9) * 1000.0 : 0.0;
    return model::DateTime::local(start.instant + std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

Status update_recording_finished(MeetingEntry& m, const std::vector<model::TrackInfo>& tracks, double duration_secs,
                                 const std::set<std::string>& apps) {
    // Taken before the update waits for the lock, so a wait of some seconds does not move the
    // recorded end.
    const auto ended = model::DateTime::now();
    return update_with(m, [&](MeetingMeta& meta) {
        meta.tracks = tracks;
        meta.duration_secs = duration_secs;
        // Uses the start from the reloaded record, so a start time changed in the file meanwhile
        // is the one compared.
        meta.ended_at = end_after_start(meta.created_at, ended, duration_secs);
        meta.apps.assign(apps.begin(), apps.end());
        meta.status = model::MeetingStatus::Recorded;
    });
}

Status update_transcribed(MeetingEntry& m, std::string stt_engine, std::optional<std::string> language,
                          std::map<std::string, std::string> voice_names) {
    return update_with(m, [&](MeetingMeta& meta) {
        meta.stt_engine = std::move(stt_engine);
        meta.language = std::move(language);
        meta.voice_names = std::move(voice_names);
        meta.status = model::MeetingStatus::Transcribed;
        // Clears the error an earlier failed attempt may have left, since the status now reports
        // success.
        meta.error.reset();
    });
}

Status update_analyzed(MeetingEntry& m, const std::string& notes_title, std::string backend) {
    return update_with(m, [&](MeetingMeta& meta) {
        // The title is tested after the reload, so one that was saved while the analysis ran is
        // kept; a blank suggestion is never stored.
        if (base::is_blank(meta.title) && !base::is_blank(notes_title)) meta.title = notes_title;
        meta.llm_backend = std::move(backend);
        meta.status = model::MeetingStatus::Analyzed;
        meta.error.reset();
    });
}

// Goes to update_checked directly because this change can refuse.
Status update_start_time(MeetingEntry& m, const model::DateTime& start, bool time_of_day) {
    return update_checked(m, [&](MeetingMeta& meta) -> Status {
        // The end moves with the start by the recorded length; a length whose end time the clock
        // cannot hold refuses the change rather than store a wrapped date.
        const double ms = std::isnan(meta.duration_secs) ? 0.0 : std::trunc(meta.duration_secs * 1000.0);
        // Computed in double because the same sum in 64-bit integers could overflow before it was
        // checked. A length of 90.5 s gives 90500 ms and adds 9.05e10 ns.
        const double end_ns = double(start.instant.time_since_epoch().count()) + ms * 1e6;
        // 64-bit nanoseconds end near 9.22e18, so the limit leaves room for rounding in double.
        // The negated test also refuses an infinite length, and it stands before the first
        // assignment so that a refusal leaves the fields alone.
        if (!(std::fabs(end_ns) < 9.2e18))
            return fail_fmt("the meeting's length ({} s) puts its end outside the dates that can be stored",
                            meta.duration_secs);
        meta.created_at = start;
        meta.ended_at =
            model::DateTime::local(start.instant + std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
        meta.date_source = time_of_day ? model::DateSource::User : model::DateSource::UserDay;
        return {};
    }, kUpdateLockWait);
}

Status update_speaker_names(MeetingEntry& m, const std::vector<std::pair<std::string, std::string>>& names,
                            const model::Transcript& transcript) {
    return update_with(m, [&](MeetingMeta& meta) {
        // Labels that are not in the list keep their stored names.
        for (const auto& [label, typed] : names) {
            const std::string name(base::trim_unicode_space(typed));
            // A name that is blank after trimming removes the stored one, and so does the user's
            // own name typed for "ME".
            if (name.empty() || (label == "ME" && name == meta.user_name)) {
                meta.speaker_names.erase(label);
                continue;
            }
            std::string fallback;
            auto known = transcript.speakers.find(label);
            if (known != transcript.speakers.end() && !base::is_blank(known->second)) {
                fallback = known->second;
            } else {
                fallback = model::speaker_display_name(label);
            }
            if (name != fallback) meta.speaker_names[label] = name;
        }
    });
}

}  // namespace sorvik::meeting
