// Hand corrections of a meeting's transcript: each edit changes "transcript.raw.json" and then
// "transcript.json" the same way, addressing lines by segment id, and notes the time of the edit
// in "meeting.json". A file that can't be read is skipped; nothing is rolled back.
//
// An edit is refused while a job holds the meeting (in this or another process): the job writes
// "transcript.json" again when it finishes and would silently undo the correction.
//
// Thread-safety: no state; the record is saved through the meeting store's reload-change-save.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::edits {

using Selection = std::vector<std::uint64_t>;

// One id: the lines joined; as many lines as ids: one each; otherwise a passage kept on the first.
Status edit_line(meeting::MeetingEntry& m, const Selection& ids, std::string_view text);
Status set_lines_speaker(meeting::MeetingEntry& m, const Selection& ids, const std::string& label);
Status delete_lines(meeting::MeetingEntry& m, const Selection& ids);
// The lines moved in the last transcript file read.
Result<std::size_t> merge_speakers(meeting::MeetingEntry& m, const std::string& from, const std::string& into);

struct ReplaceCounts {
    std::size_t transcript = 0;
    std::size_t notes = 0;
    std::size_t documents = 0;
    friend bool operator==(const ReplaceCounts&, const ReplaceCounts&) = default;
};
// Case-insensitive, in both transcripts, the record's names and title, the notes and documents.
Result<ReplaceCounts> replace_everywhere(meeting::MeetingEntry& m, std::string_view find, std::string_view replacement);
// Kind 0 "L", 1 "R", 2 "S". Reuses the label shown with that name, else makes the next free one.
Result<std::string> assign_named_speaker(meeting::MeetingEntry& m, const Selection& ids, std::string_view name,
                                         int kind);

bool has_user_edits(const meeting::MeetingEntry& m);
std::vector<std::string> distinct_labels(const std::vector<model::Segment>& segments);
// Strings replaced except under "generated_at", "backend", "project" and "label"; keys never.
std::size_t replace_in_json(nlohmann::json& value, std::string_view find, std::string_view replacement);

}  // namespace sorvik::edits
