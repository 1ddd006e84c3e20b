// One meeting through transcription and analysis under its lock, its activity entry and the
// transcription gate, with the outcome written back to the meeting.
#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "activity/gate.hpp"
#include "analysis/parallelism.hpp"
#include "crash/crash.hpp"
#include "meeting/update.hpp"
#include "meeting/processing_marker.hpp"
#include "pipeline/detail/process.hpp"
#include "project/project.hpp"
#include "storage/storage.hpp"
#include "templates/templates.hpp"
#include "transcribe/meeting.hpp"
#include "transcribe/whisper.hpp"

namespace sorvik::pipeline {

namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The transcription gate's limit for this machine and these settings, set just before a run waits
// at the gate: a change of the settings counts from the next transcription on.
void set_transcription_limit(const config::PipelineConfig& pipeline, const config::TranscriptionConfig& transcription) {
    const bool gpu = transcription.use_gpu && transcribe::whisper::parse_gpu_device(transcription.gpu).has_value();
    activity::transcription_gate().set_limit(
        analysis::transcription_limit(pipeline, transcription, analysis::this_machine(), gpu));
}

void report(const activity::EntryHandle& entry, const activity::ProgressSink& progress, std::string_view message,
            float fraction) {
    activity::stage_of(entry, message, fraction);
    if (progress) progress(message, fraction);
}

// Where a run that did not finish leaves the meeting: as far as its files go.
model::MeetingStatus status_from_files(const meeting::MeetingEntry& m) {
    if (file_exists(meeting::analysis_path(m))) return model::MeetingStatus::Analyzed;
    if (file_exists(meeting::raw_transcript_path(m))) return model::MeetingStatus::Transcribed;
    return model::MeetingStatus::Recorded;
}

// Errors while recording the outcome are dropped: the run's own outcome is what the caller gets.
void record_outcome(meeting::MeetingEntry& m, const Status& outcome) {
    if (outcome) return;
    if (activity::is_cancelled(outcome.error())) {
        meeting::append_log(m, "cancelled");
        (void)meeting::update_pipeline_status(m, meeting::PipelineStatus{.status = status_from_files(m)});
        return;
    }
    // As far as its files go, with the error beside it: a transcript that was written stays
    // "transcribed" (the notes failed, the transcript is there to read), and only a meeting with
    // nothing to show is "failed". The next run resumes from the files.
    const std::string message = outcome.error().full();
    meeting::append_log(m, fmt::format("failed: {}", message));
    auto status = status_from_files(m);
    if (status == model::MeetingStatus::Recorded) status = model::MeetingStatus::Failed;
    (void)meeting::update_pipeline_status(m, meeting::PipelineStatus{.status = status, .error = message});
}

struct Run {
    const config::Config& config;
    meeting::MeetingEntry& meeting;
    const ProcessOptions& options;
    const activity::ProgressSink& progress;
    const detail::Analyzer& analyze;
    const activity::Job& job;
};

// Steps 4 to 10: everything between taking the job and recording its outcome. The transcriber
// lives only as long as this call.
Status run_steps(const Run& run) {
    const auto& config = run.config;
    auto& m = run.meeting;
    const auto& options = run.options;

    std::optional<model::Project> project;
    if (m.meta.project) {
        if (auto loaded = project::load(*m.meta.project)) project = std::move(*loaded);
    }
    const std::vector<std::string> documents =
        options.documents ? *options.documents : templates::auto_documents(config.notes, project ? &*project : nullptr);
    const bool transcribes = options.transcribe && (options.force || !file_exists(meeting::raw_transcript_path(m)));

    detail::PlanFacts facts{.transcribes = transcribes,
                            .has_context_files = !meeting::context_files(m).empty(),
                            .has_project_files = project && !project::context_files(project->id).empty(),
                            .has_clean_transcript = file_exists(meeting::transcript_path(m))};
    for (const auto& [kind, path] : meeting::audio_tracks(m)) {
        if (kind == model::TrackKind::System || kind == model::TrackKind::Mixed) facts.has_remote_track = true;
    }
    activity::add_steps(run.job.entry, detail::planned_steps(options, facts, documents, config.notes.templates));

    transcribe::Transcriber transcriber(config);

    if (transcribes) {
        set_transcription_limit(config.pipeline, config.transcription);
        auto slot = activity::wait_transcription_slot(run.job.entry, *run.job.control);
        if (!slot) return fail(activity::cancelled());
        auto on_progress = transcription_progress(run.job.entry, options, run.progress);
        auto transcribed = transcribe::transcribe_meeting(config, transcriber, m, on_progress);
        slot.reset();
        if (!transcribed) return fail(std::move(transcribed.error()));
    }

    if (!options.analyze) return {};
    if (!file_exists(meeting::raw_transcript_path(m))) return fail_msg(std::string(kTranscribeFirst));
    SORVIK_TRY_VOID(activity::checkpoint(*run.job.control));

    const float offset = transcribes ? 0.5F : 0.0F;
    const float scale = transcribes ? 0.5F : 1.0F;
    const analysis::AnalysisRequest request{
        .documents = documents, .provider = options.provider, .write_notes = !options.documents_only};
    context::MediaTranscriber media;
    if (config.context.transcribe_media) {
        media = [&config, &transcriber](const fs::path& path) {
            return transcribe_attached_media(config, transcriber, path);
        };
    }
    auto analysed = run.analyze(config, m, request, media, analysis_progress(run.job.entry, offset, scale, run.progress));
    if (!analysed) return fail(std::move(analysed.error()));

    if (!options.documents_only && config.pipeline.delete_audio_after_analysis) {
        auto removed = storage::remove_audio(m, config.cleanup.attachments);
        if (!removed) meeting::append_log(m, fmt::format("audio kept: {}", removed.error().full()));
    }
    return {};
}

}  // namespace

namespace detail {

std::vector<activity::ActivityStep> planned_steps(const ProcessOptions& options, const PlanFacts& facts,
                                                  const std::vector<std::string>& documents,
                                                  const std::vector<config::NoteTemplate>& formats) {
    std::vector<activity::ActivityStep> steps;
    auto add = [&](std::string name, std::string label = {}) {
        const bool known = std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.name == name; });
        if (!known) steps.push_back(activity::ActivityStep{.name = std::move(name), .label = std::move(label)});
    };
    if (facts.transcribes) add("transcribe");
    if (facts.transcribes && facts.has_remote_track) add("speakers");
    if (!options.analyze) return steps;
    if (facts.has_context_files || facts.has_project_files) add("context");
    if (!(options.documents_only && facts.has_clean_transcript)) add("refine");
    if (!options.documents_only) add("notes");
    for (const std::string& id : documents) {
        auto format = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.id == id; });
        if (format != formats.end()) add(fmt::format("doc:{}", id), format->name);
    }
    return steps;
}

Status process_meeting_with(const config::Config& config, meeting::MeetingEntry& meeting, const ProcessOptions& options,
                            const activity::ProgressSink& progress, const Analyzer& analyze) {
    auto locked = meeting::try_lock(meeting);
    if (!locked) return fail(std::move(locked.error()));
    if (!*locked) return fail_msg(std::string(kAlreadyProcessing));
    meeting::MeetingLock lock = std::move(**locked);
    // A run by hand is how a meeting whose processing crashed an earlier process comes back:
    // the old note goes, and a new one is created only if this run crashes too.
    std::error_code ec;
    fs::remove(meeting::crash_note_path(meeting), ec);
    const crash::CrashNote crash_note(meeting::crash_note_path(meeting));
    // Names this process while the run lasts; a process that dies on the way leaves it, and the
    // service's next start then retries the meeting once at most.
    if (auto marked = meeting::write_processing_marker(
            meeting, meeting::marker_for_this_run(meeting::read_processing_marker(meeting)));
        !marked) {
        meeting::release_lock(std::move(lock));
        return fail(std::move(marked.error()).context("marking the meeting as being processed"));
    }

    const activity::Job job = activity::new_job();
    activity::insert(meeting.meta.id, job);
    Status outcome;
    {
        activity::BindingScope bound(activity::JobBinding{.entry = job.entry, .control = job.control});
        try {
            outcome = run_steps(Run{config, meeting, options, progress, analyze, job});
        } catch (const std::exception& e) {
            outcome = fail_fmt("processing crashed: {}", e.what());
        }
        record_outcome(meeting, outcome);
    }
    activity::finish(job.entry, outcome);
    meeting::remove_processing_marker(meeting);
    meeting::release_lock(std::move(lock));
    return outcome;
}

}  // namespace detail

Status process_meeting(const config::Config& config, meeting::MeetingEntry& meeting, const ProcessOptions& options,
                       const activity::ProgressSink& progress) {
    return detail::process_meeting_with(config, meeting, options, progress, analysis::analyze_meeting);
}

activity::ProgressSink transcription_progress(const activity::EntryHandle& entry, const ProcessOptions& options,
                                              const activity::ProgressSink& progress) {
    const bool halve = options.analyze;
    return [entry, halve, progress](std::string_view message, float fraction) {
        report(entry, progress, message, halve ? fraction * 0.5F : fraction);
    };
}

activity::ProgressSink analysis_progress(const activity::EntryHandle& entry, float offset, float scale,
                                         const activity::ProgressSink& progress) {
    return [entry, offset, scale, progress](std::string_view message, float fraction) {
        report(entry, progress, message, offset + fraction * scale);
    };
}

Result<std::string> transcribe_attached_media(const config::Config& config, transcribe::Transcriber& transcriber,
                                              const fs::path& path) {
    return transcribe::transcribe_file(config, transcriber, path, [](std::string_view, float) {});
}

}  // namespace sorvik::pipeline
