// The work of the window's jobs: one service call each, and the texts the owner shows.
#include <fmt/format.h>

#include "export/audio_export.hpp"
#include "i18n/i18n.hpp"
#include "llm/cli.hpp"
#include "meeting/update.hpp"
#include "transcribe/models.hpp"
#include "translate/translate.hpp"
#include "ui/jobs/jobs.hpp"
#include "util/log.hpp"

namespace sorvik::ui::jobs {

namespace fs = std::filesystem;

namespace {

// The last component of a path as text; ill-formed bytes are replaced.
std::string last_component(const fs::path& path) {
    // Only this component reaches the toast texts. "/out/notes.pdf" gives "notes.pdf" at once,
    // while "/out/tracks/" first gives an empty name and then "tracks" from its parent. A bare
    // root such as "/" has no name either way and ends as an empty text.
    fs::path name = path.filename();
    // A folder given with a trailing separator has an empty file name.
    if (name.empty()) name = path.parent_path().filename();
    return base::display(name);
}

// Turns the outcome of a finished write into the owner's text. The callers put the export call in
// the argument list, so the write has already ended when this runs, and `target` is used only for
// its name. For "/out/notes.pdf" the English text is "Saved notes.pdf".
Result<std::string> saved(const Status& written, const fs::path& target) {
    if (!written) return std::unexpected(written.error());
    return i18n::tr_args("Saved {file}", {{"file", last_component(target)}});
}

}  // namespace

std::vector<llm::ProviderStatus> probe_providers_job(const config::LlmConfig& llm) { return llm::provider_statuses(llm); }

std::vector<health::HealthCheck> system_checks_job() {
    // Unreadable settings: the checks still run, over the defaults.
    auto loaded = config::load();
    return health::run_checks(loaded ? *loaded : config::default_config());
}

std::optional<llm::LocalServer> detect_local_llm_job() { return llm::detect_local_servers(); }

Result<update::UpdateInfo> check_update_job() { return update::check_for_update(); }

// The download reports a fraction without a step, so an empty step goes on with each report. In a
// JobSlot that replaces the step text stored before, and the page has only the fraction to show.
Result<fs::path> install_update_job(const update::Download& download, const ProgressFn& progress) {
    return update::download_update(download, [&](float fraction) { progress("", fraction); });
}

Result<model::Analysis> translate_job(const config::Config& config, const meeting::MeetingEntry& meeting,
                                      std::string_view language) {
    return translate::translate_notes(config, meeting, language);
}

Result<fs::path> download_model_job(std::string_view model, const ProgressFn& progress) {
    return transcribe::models::ensure_whisper_model(model, [&](std::string_view step, float fraction) { progress(step, fraction); });
}

Result<std::string> export_document_job(const meeting::MeetingEntry& meeting, const export_::ExportTarget& what,
                                        export_::ExportFormat format, const fs::path& target) {
    return saved(export_::export_(meeting, what, format, target), target);
}

Result<std::string> export_audio_job(const meeting::MeetingEntry& meeting, const fs::path& target, bool m4a) {
    return saved(export_::export_meeting_audio(meeting, m4a, target), target);
}

Result<std::string> export_tracks_job(const meeting::MeetingEntry& meeting, const fs::path& folder, bool m4a) {
    // The result holds the written files, and its size is the count in the text, so the number
    // comes from what the export returned and not from the meeting's track list. Two files in
    // "/out/tracks/" read as "Saved 2 audio files to tracks".
    auto written = export_::export_tracks(meeting, m4a, folder);
    if (!written) return std::unexpected(std::move(written.error()));
    return i18n::tr_args("Saved {n} audio files to {folder}",
                         {{"n", std::to_string(written->size())}, {"folder", last_component(folder)}});
}

// There are three outcomes. `heard` itself tells whether the test could run, and `*heard` whether
// it picked up sound. Silence is therefore a successful result with its own advice text; only a
// test that failed to run comes back as an error.
Result<std::string> system_audio_test_job() {
    auto heard = health::system_audio_test();
    if (!heard) return std::unexpected(std::move(heard.error()));
    if (*heard) return std::string(i18n::tr("System audio works."));
    return std::string(i18n::tr("No system audio was captured. Check in the sound settings that an output device is "
                                "chosen and not muted, then test again."));
}

// Success carries no words, so the owner must tell it from failure by whether the result holds a
// value, not by whether the text is empty.
Result<std::string> setup_fix_job(const health::HealthFix& fix) {
    if (auto done = health::apply_fix(fix); !done) return std::unexpected(std::move(done.error()));
    return std::string();
}

Result<std::string> send_feedback_job(const sorvik::feedback::FeedbackRequest& request) {
    return sorvik::feedback::send_feedback(request);
}

Result<llm::TestReply> provider_test_job(const config::LlmConfig& llm, llm::ProviderKind kind) {
    return llm::test_backend(kind, llm);
}

Result<bool> onboarding_audio_test_job() { return health::system_audio_test(); }

// The map is keyed by meeting id: an empty list gives an empty map, and an id listed twice keeps
// the size of its last folder.
std::map<std::string, std::uint64_t> meeting_sizes_job(const std::vector<std::pair<std::string, fs::path>>& meetings) {
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [id, folder] : meetings) sizes[id] = storage::folder_size(folder);
    return sizes;
}

storage::StorageReport storage_report_job(const config::Config& config) { return storage::storage_report(config); }

// The byte count alone picks the text. With bytes freed, 3 audio removals and 1 deletion, the
// English text ends "removed the audio of 3 meetings, deleted 1 meetings."; the size is formatted
// by the storage service.
std::string cleanup_text(const storage::CleanupSummary& summary) {
    if (summary.freed_bytes == 0) return std::string(i18n::tr("Nothing to clean up with these settings."));
    return i18n::tr_args("Freed {size}: removed the audio of {audio} meetings, deleted {deleted} meetings.",
                         {{"size", storage::format_size(summary.freed_bytes)},
                          {"audio", std::to_string(summary.audio_removed)},
                          {"deleted", std::to_string(summary.deleted)}});
}

std::string cleanup_job(const config::Config& config, const model::DateTime& now) {
    return cleanup_text(storage::run_cleanup(config, now));
}

Result<std::string> process_meeting_job(const fs::path& folder, const config::Config& config,
                                        const pipeline::ProcessOptions& options, const ProgressFn& progress) {
    // The record is read here, on the job's thread, and not handed in by the page, so the status
    // check below sees what is on disk when the job starts and not what the page last showed.
    auto meeting = meeting::load(folder);
    if (!meeting) return std::unexpected(std::move(meeting.error()));
    // The recorder may have started on it since the click; its tracks are still being written.
    if (meeting->meta.status == model::MeetingStatus::Recording)
        return fail_msg(std::string(i18n::tr("This meeting is still being recorded.")));
    // Adapts the job's callback to the type the pipeline takes. It holds `progress` by reference,
    // which is good only until this function returns; the pipeline call below is made within that
    // time.
    const activity::ProgressSink sink = [&](std::string_view step, float fraction) { progress(step, fraction); };
    if (auto done = pipeline::process_meeting(config, *meeting, options, sink); !done)
        return std::unexpected(std::move(done.error()));
    return meeting->meta.id;
}

Result<std::string> import_and_process_job(const config::Config& config, const fs::path& file,
                                           const std::vector<fs::path>& related,
                                           const std::optional<std::string>& project, const ProgressFn& progress) {
    const activity::ProgressSink sink = [&](std::string_view step, float fraction) { progress(step, fraction); };
    // A failed import ends the job here, since there is no meeting yet to file or process. The
    // same sink serves this call and the processing below, so both report through the one
    // callback.
    auto imported = pipeline::import_recording(config, file, std::nullopt, related, sink);
    if (!imported) return std::unexpected(std::move(imported.error()));
    // A reference into `imported`, not a copy: filing and processing work on the same entry one
    // after the other, and `imported` has to live as long as `m` is used.
    meeting::MeetingEntry& m = *imported;
    if (project) {
        // Filing comes before processing, and its failure is returned, so the pipeline does not
        // start on a meeting that could not be put into the chosen project. Without a project this
        // step is skipped.
        if (auto stored = meeting::update_project(m, *project); !stored) return std::unexpected(std::move(stored.error()));
    }
    const pipeline::ProcessOptions options{.transcribe = true, .analyze = true};
    // Unlike in process_meeting_job, a failure here does not become the job's result: the meeting
    // already exists, and the owner needs its id to open it.
    if (auto processed = pipeline::process_meeting(config, m, options, sink); !processed)
        util::log::get("sorvik::ui")->warn("import processing: {}", processed.error().full());
    return m.meta.id;
}

}  // namespace sorvik::ui::jobs
