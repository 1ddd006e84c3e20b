// The updates of "meeting.json": each reloads the record, changes its fields and saves it whole.
// Apart from meeting.hpp so that code which must only read meetings (the window's screens, which
// hand their changes back as requests) does not see them; scripts/check_includes.py holds that.
//
// Thread-safety: any thread; the updates made through this module are serialised within the
// process, so two of them never lose each other's change.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meeting/meeting.hpp"

namespace sorvik::meeting {

// ---- record updates -----------------------------------------------------------------------------
// Each reloads "meeting.json" (a failure is ignored: the caller's copy is changed as it stands),
// changes its fields, and saves the whole record. The caller's record holds the change afterwards
// whether or not the save worked. An update fails, and writes nothing, when the meeting's folder
// no longer exists: a deleted meeting is not brought back.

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

}  // namespace sorvik::meeting
