// The updates of "meeting.json": each reloads the record, changes its fields and saves it whole.
// Apart from meeting.hpp so that code which must only read meetings (the window's screens, which
// hand their changes back as requests) does not see them; scripts/check_includes.py holds that.
//
// Thread-safety: any thread, any process; each update holds the record's file lock, so two of them
// never lose each other's change.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meeting/meeting.hpp"

namespace sorvik::meeting {

// ---- record updates -----------------------------------------------------------------------------
// Each takes the record's update lock, reloads "meeting.json" (a failure is ignored: the caller's
// copy is changed as it stands), changes its fields, and saves the whole record. The caller's
// record holds the change afterwards whether or not the save worked. An update fails, and writes
// nothing, when the meeting's folder no longer exists: a deleted meeting is not brought back.
// When another holder keeps the lock for kUpdateLockWait the update fails with "{meeting.json}
// is being changed by another program …", and neither the file nor the caller's copy changes.
// Whoever changes a meeting's record changes it here, never by saving a copy read earlier.

inline constexpr std::chrono::milliseconds kUpdateLockWait{5000};

struct PipelineStatus {
    model::MeetingStatus status = model::MeetingStatus::Recorded;
    std::optional<std::string> error;
};

Status update_status(MeetingEntry& m, model::MeetingStatus status, std::optional<std::string> error);
Status update_pipeline_status(MeetingEntry& m, const PipelineStatus& s);
Status update_title(MeetingEntry& m, std::string title);
Status update_details(MeetingEntry& m, std::vector<std::string> participants, std::string notes, std::string title);
Status update_project(MeetingEntry& m, std::optional<std::string> project);
Status update_project_suggested(MeetingEntry& m, std::string project);
Status update_done_item(MeetingEntry& m, const std::string& key, bool done);
Status mark_item_done(MeetingEntry& m, const std::string& key);
// The end to store for a recording that started at `start`, ended at the wall time `end` and lasted
// `duration_secs` (measured on a steady clock or by its samples): `end`, unless the wall clock went
// back meanwhile and it lies before the start; then the start plus the duration.
model::DateTime end_after_start(const model::DateTime& start, const model::DateTime& end, double duration_secs);
Status update_recording_finished(MeetingEntry& m, const std::vector<model::TrackInfo>& tracks, double duration_secs,
                                 const std::set<std::string>& apps);
Status update_transcribed(MeetingEntry& m, std::string stt_engine, std::optional<std::string> language,
                          std::map<std::string, std::string> voice_names);
Status update_analyzed(MeetingEntry& m, const std::string& notes_title, std::string backend);
// Fails, changing nothing, when the end time would leave the representable range.
Status update_start_time(MeetingEntry& m, const model::DateTime& start, bool time_of_day);
Status update_speaker_names(MeetingEntry& m, const std::vector<std::pair<std::string, std::string>>& names,
                            const model::Transcript& transcript);
// Any change under the same reload, change, save; `change` may not touch `dir`.
Status update_with(MeetingEntry& m, const std::function<void(model::MeetingMeta&)>& change);

namespace detail {
// update_with, waiting at most `wait` for the lock (the tests pick a short one).
Status update_with_wait(MeetingEntry& m, const std::function<void(model::MeetingMeta&)>& change,
                        std::chrono::milliseconds wait);
}  // namespace detail

}  // namespace sorvik::meeting
