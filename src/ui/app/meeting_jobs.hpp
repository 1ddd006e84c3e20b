// Meeting jobs: processing a meeting again and importing a recording, both as background jobs
// recorded in App::meeting_jobs, and the rule that keeps two of them off one meeting. The main
// window frame reports and removes finished entries.
//
// Thread-safety: the window thread; the work runs on the jobs' threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/pipeline.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// The busy rule: a meeting counts as being processed while a meeting job of the window runs on
// it or the activity registry holds an unfinished entry under its id. A meeting that is still
// being recorded (its record's `status`, when known, says so, or the recorder publishes it as
// the meeting it records) counts as busy too: its tracks are not complete yet.
bool meeting_busy(const App& app, std::string_view meeting_id,
                  std::optional<model::MeetingStatus> status = std::nullopt);

// Starts processing the meeting in `folder` (its name is the meeting id) unless it is busy,
// which shows "This meeting is already being processed." (or, while it is recorded, "This
// meeting is still being recorded."). The job works on the settings on disk (the window's copy
// when they cannot be read).
void start_meeting_job(App& app, const std::filesystem::path& folder, std::string label,
                       const pipeline::ProcessOptions& options);

// Asks for a recording and, optionally, related files in the native dialogs (on a job's thread:
// they wait for the user), then starts the import. Nothing while its dialogs are open already.
void import_recording_dialog(App& app);
// Once per frame: the files the import's dialogs gave start the import (filed into the project
// the list shows, else the `active_project` setting); a cancelled first dialog does nothing.
void take_import_choice(App& app);

// The two dialogs of an import as the dialogs job runs them.
platform::OpenFileRequest recording_dialog_request();
platform::OpenFileRequest related_files_dialog_request();
// The files of both dialogs; none when the first was cancelled.
Result<std::optional<ImportChoice>> ask_for_import(platform::FileDialogs& dialogs);

}  // namespace sorvik::ui::app
