// The meeting subcommands that only read and change the store: `list` (with `--json`), `show`,
// `edit` and `delete`, and the notes printout that every processing command ends with.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "cli/cli.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::cli {

// The notes (or, when there are none, the transcript and why the analysis did not complete) on
// standard output, then "Files: " and the folder on standard error. Cannot fail.
void show_meeting(const meeting::MeetingEntry& m);

// One {"dir", "id", "meta"} object per meeting, every object's members in ascending order.
// Fails with "path contains invalid UTF-8 characters" for a path that has no text form.
Result<std::vector<nlohmann::json>> meeting_json_row(const std::vector<meeting::MeetingEntry>& meetings);

// What `list` prints for meetings that exist: one padded line per meeting. With `escape` (a
// terminal reads it) control characters in ids and titles are written out as escapes.
std::string list_lines(const std::vector<meeting::MeetingEntry>& meetings, bool escape = false);
// What `list --json` prints: the rows as a pretty JSON array, with a final line feed.
Result<std::string> list_json(const std::vector<meeting::MeetingEntry>& meetings);

// A meeting reference may be a folder path given by hand, which can name any folder holding a
// "meeting.json": commands that change a meeting act only on one directly in the meetings
// folder. Fails with "refusing to {action} {dir}: it is not a meeting folder in {root}".
Status check_in_meetings_folder(std::string_view action, const meeting::MeetingEntry& m, const config::Config& config);

namespace detail {

Status run_list(const cmd::List& c);
Status run_show(const cmd::Show& c);
Status run_edit(const cmd::Edit& c);
Status run_delete(const cmd::Delete& c);

}  // namespace detail

}  // namespace sorvik::cli
