/*
 * Runs the processing of a meeting and the import of a recording on background threads. Each start
 * copies what the work needs, settings included, into the job's closure and pushes the slot onto
 * App::meeting_jobs, which the busy check scans by id. An import takes two steps: one job waits on
 * the native dialogs and yields an ImportChoice, and take_import_choice, polled from the frame,
 * turns that into the processing job.
 */
#include "ui/app/meeting_jobs.hpp"

#include "activity/activity.hpp"
#include "i18n/i18n.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {

namespace fs = std::filesystem;

namespace {

// Returned by value, so the job owns its settings and later edits to app.config on the window
// thread do not reach it.
config::Config settings_for_job(const App& app) {
    auto loaded = config::load();
    return loaded ? std::move(*loaded) : config::clone_config(app.config);
}

// Either source is enough: the record's own status, or a live published state whose meeting id
// matches. A state without a meeting id matches nothing.
bool being_recorded(const App& app, std::string_view id, std::optional<model::MeetingStatus> status) {
    if (status == model::MeetingStatus::Recording) return true;
    const auto& s = app.service.state;
    return s && recorder_live(s->state) && s->meeting_id && *s->meeting_id == id;
}

}  // namespace

// A finished job still counts until the window frame removes its entry.
bool meeting_busy(const App& app, std::string_view meeting_id, std::optional<model::MeetingStatus> status) {
    for (const MeetingJob& job : app.meeting_jobs)
        if (job.meeting_id == meeting_id) return true;
    // The registry may still hold the entry of a finished run, so finding one is not enough.
    if (auto entry = activity::get(std::string(meeting_id)); entry && !entry->finished) return true;
    return being_recorded(app, meeting_id, status);
}

void start_meeting_job(App& app, const fs::path& folder, std::string label, const pipeline::ProcessOptions& options) {
    const std::string id = base::display(folder.filename());
    // The record's status tells a recording that the recorder of another process runs.
    std::optional<model::MeetingStatus> status;
    // A record that cannot be loaded leaves the status empty, and only the published state can
    // then tell a recording.
    if (auto m = meeting::load(folder)) status = m->meta.status;
    // Must come before meeting_busy, which is also true for a recording and would show the wrong
    // message.
    if (being_recorded(app, id, status)) {
        toast_error(app, std::string(i18n::tr("This meeting is still being recorded.")));
        return;
    }
    if (meeting_busy(app, id)) {
        toast_error(app, std::string(i18n::tr("This meeting is already being processed.")));
        return;
    }
    // The closure copies folder and options, since the caller's references may be gone when the
    // thread runs.
    auto slot = jobs::JobSlot<Result<std::string>>::spawn(
        app.repaint, [folder, config = settings_for_job(app), options](const jobs::ProgressFn& progress) {
            return jobs::process_meeting_job(folder, config, options, progress);
        });
    app.meeting_jobs.push_back(MeetingJob{id, std::move(label), std::move(slot)});
}

platform::OpenFileRequest recording_dialog_request() {
    std::vector<std::string> patterns;
    for (std::string_view ext : {"mp3", "m4a", "wav", "aac", "flac", "ogg", "opus", "webm", "mp4", "mov", "mkv", "avi",
                                 "m4v", "wma", "amr", "caf", "aiff", "aif"})
        patterns.push_back("*." + std::string(ext));
    return {.title = std::string(i18n::tr("Choose a recording")),
            .filters = {{std::string(i18n::tr("Audio/Video")), std::move(patterns)},
                        {std::string(i18n::tr("All files")), {"*"}}}};
}

platform::OpenFileRequest related_files_dialog_request() {
    return {.title = std::string(i18n::tr("Optional: related files (slides, documents…) — cancel to skip")),
            .multiple = true};
}

// An empty first answer ends the import, while an empty second one goes on with no related files.
// front() relies on that first check.
Result<std::optional<ImportChoice>> ask_for_import(platform::FileDialogs& dialogs) {
    auto recording = dialogs.open_files(recording_dialog_request());
    if (!recording) return std::unexpected(std::move(recording.error()));
    if (recording->empty()) return std::optional<ImportChoice>();
    auto related = dialogs.open_files(related_files_dialog_request());
    if (!related) return std::unexpected(std::move(related.error()));
    return std::optional<ImportChoice>(ImportChoice{recording->front(), std::move(*related)});
}

void import_recording_dialog(App& app) {
    if (app.import_dialog || !app.services.dialogs) return;
    app.import_dialog = ImportDialogJob::spawn(
        app.repaint, [dialogs = app.services.dialogs](const jobs::ProgressFn&) { return ask_for_import(*dialogs); });
}

void take_import_choice(App& app) {
    if (!app.import_dialog) return;
    auto answer = app.import_dialog->take_result();
    if (!answer) return;
    // Cleared before the outcome is looked at, so an error or a cancel also lets the dialogs open
    // again.
    app.import_dialog.reset();
    if (!*answer) {
        toast_error(app, answer->error().full());
        return;
    }
    // The outer layers are already checked: the job has finished and the dialogs worked. This one
    // tells whether a recording was chosen.
    if (!**answer) return;
    ImportChoice choice = std::move(***answer);
    // With the list filtered to "a" and active_project "b", the import goes to "a"; with no filter
    // it goes to "b"; with neither, to no project.
    std::optional<std::string> project = app.meeting_list.project_filter;
    if (!project && !app.config.active_project.empty()) project = app.config.active_project;
    auto slot = jobs::JobSlot<Result<std::string>>::spawn(
        app.repaint, [config = settings_for_job(app), choice = std::move(choice),
                      project = std::move(project)](const jobs::ProgressFn& progress) {
            return jobs::import_and_process_job(config, choice.recording, choice.related, project, progress);
        });
    // The empty id matches no meeting in meeting_busy, so an import marks none as busy.
    app.meeting_jobs.push_back(MeetingJob{"", std::string(i18n::tr("Import")), std::move(slot)});
    toast(app, std::string(i18n::tr("Importing… the notes appear when ready.")));
}

}  // namespace sorvik::ui::app
