/*
 * Carries one analysis of a meeting from the raw transcript to files on disk. analyze_meeting
 * loads the transcript, picks the provider, reads attached files, cleans the transcript in
 * parallel chunks, has the notes and the requested documents written side by side, and saves the
 * results. The order is fixed by the data: attachments feed the context, the context feeds the
 * clean-up, and the cleaned lines feed notes and documents. workers_scope and notes_writer_scope
 * join the threads they start before they return, so those threads may borrow the caller's locals,
 * and the results are saved on the calling thread afterwards.
 */
#include "analysis/run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "activity/gate.hpp"
#include "analysis/context.hpp"
#include "analysis/history.hpp"
#include "analysis/notes.hpp"
#include "base/utf8.hpp"
#include "llm/backends.hpp"
#include "meeting/update.hpp"
#include "project/project.hpp"
#include "render/render.hpp"
#include "templates/templates.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"
#include "util/local_time.hpp"

namespace sorvik::analysis {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinRefineChunkBytes = 4000;
// Must not be below kMinRefineChunkBytes: std::clamp needs its lower bound to be at most its upper
// one, whatever chunk_chars holds.
constexpr std::size_t kMinRefineChunkCeiling = 8000;

// What a worker's own work returned, kept apart from the failure of its thread: a scoped handle
// gives both as one Result, and a panic must be told from an ordinary error.
template <class T>
struct Finished {
    T value;
};

// The calling thread's binding as a worker should get it: the job without this thread's AI row.
std::optional<activity::JobBinding> binding_for_workers() {
    std::optional<activity::JobBinding> binding = activity::current_binding();
    // A binding that lacks its entry or its control counts as no binding, so the workers then run
    // without a job.
    if (!binding || !binding->entry || !binding->control) return std::nullopt;
    binding->task.reset();
    return binding;
}

void report(const activity::ProgressSink& progress, std::string_view message, float fraction) {
    if (progress) progress(message, fraction);
}

// The run's folder name: its local start time to the second.
std::string work_folder_name(const model::DateTime& now) {
    // Adding the offset turns the instant into wall-clock time, and floor drops the fraction of a
    // second: 07:30:05.9 with an offset of two hours ends the name in 093005.
    const auto local = std::chrono::floor<std::chrono::seconds>(now.instant) + now.offset;
    return fmt::format("{:%Y%m%d-%H%M%S}", util::wall_fields(local));
}

std::vector<fs::path> attached_files(const meeting::MeetingEntry& meeting) {
    std::vector<fs::path> files = meeting::context_files(meeting);
    // The project is loaded just to see that it can be; if not, the meeting's own files are used
    // alone.
    if (meeting.meta.project && project::load(*meeting.meta.project)) {
        for (auto& f : project::context_files(*meeting.meta.project)) files.push_back(std::move(f));
    }
    return files;
}

std::string speaker_list(const std::vector<std::string>& labels, const meeting::MeetingEntry& meeting) {
    std::string out;
    for (const auto& label : labels) {
        if (!out.empty()) out += '\n';
        out += fmt::format("- {}: {}", label, describe_speaker_label(label, meeting));
    }
    return out;
}

Status write_transcript_files(const meeting::MeetingEntry& meeting, const model::Transcript& transcript) {
    // The JSON goes first; if writing it fails, the markdown is not touched and so does not run
    // ahead of the JSON.
    SORVIK_TRY_VOID(util::write_json_within(meeting.dir, meeting::transcript_path(meeting), transcript));
    return render::write_transcript_md(meeting, transcript);
}

// The user's confirmed names win over whatever the clean-up found.
void merge_confirmed_names(model::Transcript& transcript, const meeting::MeetingEntry& meeting) {
    for (const auto& [label, name] : meeting.meta.speaker_names) {
        // A blank name is skipped, so that it does not wipe out a name the clean-up found. The
        // trimmed text serves for the test alone; the name is stored as entered.
        if (!base::trim_unicode_space(name).empty()) transcript.speakers[label] = name;
    }
}

// Names the notes found for labels that have none yet; whether any was added.
bool add_names_from_notes(model::Transcript& transcript, const model::Analysis& analysis) {
    bool added = false;
    for (const auto& speaker : analysis.speakers) {
        if (speaker.label.empty() || base::trim_unicode_space(speaker.name).empty()) continue;
        // Names already present win, so of two entries for one label the first counts. ME is left
        // alone, and a name that is merely the label's own display name is not stored, as it would
        // add nothing.
        if (transcript.speakers.contains(speaker.label) || speaker.label == "ME" ||
            speaker.name == model::speaker_display_name(speaker.label)) {
            continue;
        }
        transcript.speakers[speaker.label] = speaker.name;
        added = true;
    }
    return added;
}

// The cleaned transcript of a full analysis, or of documents only when none is stored yet.
Result<model::Transcript> cleaned_transcript(const model::Transcript& raw, const meeting::MeetingEntry& meeting,
                                             const MeetingContext& context, const llm::LlmBackend& backend,
                                             const config::LlmConfig& llm, const activity::ProgressSink& progress) {
    const std::vector<std::string> lines = transcript_lines(raw, meeting, false);
    const std::vector<std::vector<std::string>> chunks = split_lines_into_parts(lines, refine_chunk_budget(llm));
    CleanupWork work = prepare_cleanup(raw);
    if (chunks.size() >= 2) {
        report(progress, fmt::format("Cleaning up the transcript ({} parts in parallel)", chunks.size()), 0.05F);
    } else {
        report(progress, "Cleaning up the transcript", 0.05F);
    }
    // Reads the labels while `work` still holds them; it is moved away in the last line of the
    // function.
    const std::string speakers = speaker_list(work.labels, meeting);
    // One counter shared by all jobs, atomic because their threads run at the same time. It can
    // live in this stack frame because workers_scope joins the threads before it returns.
    std::atomic<std::size_t> finished{0};
    std::vector<ChunkJob> jobs;
    jobs.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        jobs.push_back(ChunkJob{.context = context, .speaker_list = speakers, .lines = chunks[i], .backend = backend,
                                .finished = finished, .index = i, .count = chunks.size()});
    }
    const std::vector<Result<nlohmann::json>> results = workers_scope(jobs);
    // Failed chunks are passed on as errors in their places, not returned here, so the position in
    // `results` still tells which chunk a result belongs to.
    return apply_cleanup_answers(std::move(work), results, meeting);
}

// The configured formats of the requested ids, in request order; unknown ids are skipped.
std::vector<config::NoteTemplate> requested_formats(const config::Config& config, const std::vector<std::string>& ids) {
    std::vector<config::NoteTemplate> formats;
    // A repeated id gives its format twice; if two templates share an id, the first one is taken.
    for (const auto& id : ids) {
        auto it = std::find_if(config.notes.templates.begin(), config.notes.templates.end(),
                               [&](const config::NoteTemplate& t) { return t.id == id; });
        if (it != config.notes.templates.end()) formats.push_back(*it);
    }
    return formats;
}

Status write_document_file(const meeting::MeetingEntry& meeting, const config::NoteTemplate& format,
                           const std::string& text) {
    const fs::path path = templates::document_path(meeting.dir, format.id);
    return util::write_atomic_within(meeting.dir, path, text);
}

std::vector<render::ExtractedFile> listed_files(const std::vector<ContextDocument>& documents) {
    std::vector<render::ExtractedFile> files;
    files.reserve(documents.size());
    for (const auto& d : documents) files.push_back(render::ExtractedFile{.name = d.name, .note = d.note});
    return files;
}

}  // namespace

// With chunk_chars at 5000 and refine_chunk_chars at 20000, the ceiling is raised to 8000 and the
// result is 8000. With 60000 and 1000 the result is the minimum, 4000.
std::size_t refine_chunk_budget(const config::LlmConfig& llm) {
    const std::uint64_t ceiling = std::max<std::uint64_t>(llm.chunk_chars, kMinRefineChunkCeiling);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(llm.refine_chunk_chars, kMinRefineChunkBytes, ceiling));
}

Result<nlohmann::json> refine_worker(const std::optional<activity::JobBinding>& binding, const ChunkJob& job,
                                     const RefineFn& refine) {
    activity::BindingScope bound(binding);
    return refine(job);
}

DocumentOutcome document_worker(const std::optional<activity::JobBinding>& binding,
                                const config::NoteTemplate& format, const DocumentFn& write) {
    activity::BindingScope bound(binding);
    // The entry travels as an argument as well as through the binding; without a binding the
    // writer gets an empty handle.
    return write(format, binding ? binding->entry : activity::EntryHandle{});
}

// Runs one thread per job and gives one result per job in the same order, whichever thread ends
// first. A chunk that fails, crashes or does not start becomes an error in its own place and
// leaves the other results intact; no jobs give an empty list.
std::vector<Result<nlohmann::json>> workers_scope(const std::vector<ChunkJob>& jobs, const RefineFn& refine) {
    using Handle = activity::ScopedJoinHandle<Result<Finished<Result<nlohmann::json>>>>;
    const std::optional<activity::JobBinding> binding = binding_for_workers();
    std::vector<Result<Handle>> started;
    started.reserve(jobs.size());
    activity::Scope scope;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // This refers to the vector's element, so the captured reference stays valid after this
        // turn of the loop; `jobs` must not change while the threads run.
        const ChunkJob& job = jobs[i];
        started.push_back(activity::spawn_scoped_with_context(
            scope,
            [&binding, &job, &refine] {
                return Finished<Result<nlohmann::json>>{refine_worker(binding, job, refine)};
            },
            fmt::format("refine-{}", i + 1)));
    }
    std::vector<Result<nlohmann::json>> results;
    results.reserve(jobs.size());
    for (auto& handle : started) {
        if (!handle) {
            results.push_back(fail(std::move(handle.error())));
            continue;
        }
        auto ended = handle->join();
        if (ended) results.push_back(std::move(ended->value));
        else results.push_back(fail_msg("transcript cleanup crashed"));
    }
    return results;
}

// Runs the optional notes writer next to one thread per format and collects what they return. An
// empty `notes` leaves outcome.notes unset, which is how a documents-only run looks; a writer that
// fails, crashes or does not start sets it to an error.
WritersOutcome notes_writer_scope(const NotesFn& notes, const std::vector<config::NoteTemplate>& formats,
                                  const std::optional<activity::JobBinding>& documents_binding,
                                  const DocumentFn& write) {
    using NotesHandle = activity::ScopedJoinHandle<Result<Finished<Result<model::Analysis>>>>;
    using DocumentHandle = activity::ScopedJoinHandle<Result<Finished<DocumentOutcome>>>;
    activity::Scope scope;
    std::optional<Result<NotesHandle>> notes_thread;
    if (notes) {
        // This local ends with the block while the thread may still be running, so the lambda
        // takes a copy; `documents_binding` belongs to the caller and can be captured by
        // reference.
        const std::optional<activity::JobBinding> binding = binding_for_workers();
        notes_thread.emplace(activity::spawn_scoped_with_context(
            scope,
            [binding, &notes] { return Finished<Result<model::Analysis>>{notes(binding)}; },
            "notes-writer"));
    }
    std::vector<Result<DocumentHandle>> document_threads;
    document_threads.reserve(formats.size());
    for (const auto& format : formats) {
        document_threads.push_back(activity::spawn_scoped_with_context(
            scope,
            [&documents_binding, &format, &write] {
                return Finished<DocumentOutcome>{document_worker(documents_binding, format, write)};
            },
            fmt::format("doc-{}", format.id)));
    }

    WritersOutcome outcome;
    if (notes_thread) {
        if (!*notes_thread) {
            outcome.notes.emplace(fail(std::move(notes_thread->error())));
        } else {
            auto ended = (*notes_thread)->join();
            if (ended) outcome.notes.emplace(std::move(ended->value));
            else outcome.notes.emplace(fail_msg("the notes writer crashed"));
        }
    }
    // Goes by index because formats[i] belongs to document_threads[i], and a thread that did not
    // start has no outcome naming its format.
    for (std::size_t i = 0; i < document_threads.size(); ++i) {
        auto& handle = document_threads[i];
        if (!handle) {
            // A thread that never started is the document's failure, so it shows in the log.
            outcome.documents.push_back(DocumentOutcome{.format = formats[i], .text = fail(std::move(handle.error()))});
            continue;
        }
        auto ended = (*handle).join();
        if (ended) outcome.documents.push_back(std::move(ended->value));
    }
    return outcome;
}

Result<std::optional<model::Analysis>> analyze_meeting(const config::Config& config, meeting::MeetingEntry& meeting,
                                                       const AnalysisRequest& request,
                                                       const context::MediaTranscriber& transcriber,
                                                       const activity::ProgressSink& progress) {
    const bool full = request.write_notes;

    auto loaded_raw = meeting::load_raw_transcript(meeting);
    if (!loaded_raw) {
        return fail(meeting::load_error(meeting::raw_transcript_path(meeting), std::move(loaded_raw.error()),
                                        "this meeting has no transcript yet — transcribe it first"));
    }
    const model::Transcript raw = std::move(*loaded_raw);
    if (raw.segments.empty()) return fail_msg("the transcript is empty (no speech detected)");

    config::LlmConfig llm = config::clone_llm_config(config.llm);
    // Changes the copy alone, so a provider chosen for this run does not reach `config`.
    if (request.provider) llm.provider = *request.provider;
    // A max_parallel of 0 counts as 1. The limit is set on the shared gate before the workers of
    // this run start.
    activity::ai_gate().set_limit(std::max<std::uint64_t>(llm.max_parallel, 1));
    const std::unique_ptr<llm::LlmBackend> backend = SORVIK_TRY(llm::resolve_backends(llm));
    const std::string backend_name = backend->name();

    if (full) {
        // The transcript and the provider are checked before the status changes, so a missing or
        // empty transcript or a provider that cannot be resolved leaves the meeting's status as it
        // was.
        SORVIK_TRY_VOID(meeting::update_status(meeting, model::MeetingStatus::Analyzing, std::nullopt));
    }
    meeting::append_log(meeting, fmt::format("{} with {}", full ? "analysis" : "documents", backend_name));

    const fs::path work_dir = meeting::work_dir(meeting) / work_folder_name(model::DateTime::now());
    if (auto made = util::create_private_folders_within(meeting.dir, work_dir); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(work_dir))));
    std::error_code ec;

    std::vector<ContextDocument> documents;
    const std::vector<fs::path> files = attached_files(meeting);
    if (!files.empty()) {
        report(progress, "Reading attached files", 0.02F);
        documents = context::extract::extract_all(files, work_dir, config.context, transcriber);
        for (const auto& d : documents) {
            if (d.note) meeting::append_log(meeting, fmt::format("context {}: {}", d.name, *d.note));
        }
    }

    // Every provider takes image files with a request.
    const MeetingContext context = context_header(config, meeting, documents, work_dir, true);

    // A documents-only run cleans up just when no stored transcript is found. The overload with an
    // error code keeps a failed lookup from throwing.
    const bool clean_up = full || !fs::exists(meeting::transcript_path(meeting), ec);
    model::Transcript transcript;
    if (clean_up) {
        transcript = SORVIK_TRY(cleaned_transcript(raw, meeting, context, *backend, llm, progress));
    } else {
        auto stored = meeting::load_transcript(meeting);
        // A stored transcript that cannot be loaded is replaced by the raw one in memory; its file
        // is not overwritten, because clean_up is false here.
        transcript = stored ? std::move(*stored) : raw;
    }
    merge_confirmed_names(transcript, meeting);
    // Saved before the notes are asked for, so a later failure does not cost the clean-up.
    if (clean_up) SORVIK_TRY_VOID(write_transcript_files(meeting, transcript));

    const std::vector<std::string> lines = transcript_lines(transcript, meeting, true);
    const std::vector<config::NoteTemplate> formats = requested_formats(config, request.documents);
    if (full) report(progress, "Analyzing the meeting", 0.7F);
    const std::optional<activity::JobBinding> job = binding_for_workers();

    NotesFn notes;
    if (full) {
        notes = [&](std::optional<activity::JobBinding> binding) {
            return notes_writer_thread(std::move(binding), config, *backend, context, lines);
        };
    }
    const WritersOutcome written = notes_writer_scope(
        notes, formats, job, [&](const config::NoteTemplate& format, const activity::EntryHandle& entry) {
            return write_document_job(format, entry, config, *backend, context, meeting, lines);
        });

    std::vector<ErrorChain> document_failures;
    // Documents are saved before the notes result is looked at, so finished ones survive when the
    // notes fail.
    for (const auto& outcome : written.documents) {
        if (outcome.text) {
            SORVIK_TRY_VOID(write_document_file(meeting, outcome.format, *outcome.text));
            meeting::append_log(meeting, fmt::format("document '{}' written", outcome.format.name));
        } else {
            meeting::append_log(meeting,
                                fmt::format("document '{}' failed: {}", outcome.format.name, outcome.text.error().full()));
            document_failures.push_back(ErrorChain(outcome.text.error()).context(outcome.format.name));
        }
    }

    if (!full) {
        // With one of three formats failed, the run still succeeds and the log holds the error;
        // when all three fail, the first error in request order is returned. A full run skips this
        // block, so there a failed document is logged and does not fail the run.
        if (!document_failures.empty() && document_failures.size() == formats.size()) {
            return fail(std::move(document_failures.front()));
        }
        report(progress, "Done", 1.0F);
        return std::optional<model::Analysis>{};
    }

    if (!*written.notes) return fail(ErrorChain(written.notes->error()));
    model::Analysis analysis = **written.notes;

    if (add_names_from_notes(transcript, analysis)) SORVIK_TRY_VOID(write_transcript_files(meeting, transcript));

    // A project already set is kept. The result of the filing is discarded, so a failure there
    // does not stop the notes from being saved.
    if (!meeting.meta.project) {
        // The id comes from the model: only a project that exists counts, never a path.
        if (auto project = existing_project(analysis.project)) {
            meeting::append_log(meeting, fmt::format("filed into project '{}' (suggested by the analysis)", *project));
            (void)meeting::update_project_suggested(meeting, *project);
        }
    }

    analysis.backend = backend_name;
    analysis.generated_at = model::DateTime::now();
    // Damaged notes are kept, never silently replaced: the user may want what they held.
    SORVIK_TRY_VOID(meeting::keep_damaged_analysis(meeting));
    // Written ahead of update_analyzed, so a failed write returns before that call changes the
    // meeting.
    SORVIK_TRY_VOID(util::write_json_within(meeting.dir, meeting::analysis_path(meeting), analysis));
    SORVIK_TRY_VOID(meeting::update_analyzed(meeting, analysis.title, backend_name));

    const std::vector<render::ExtractedFile> listed = listed_files(documents);
    // Rendering comes last, so it gets the meeting as update_analyzed and any filing have left it.
    SORVIK_TRY_VOID(render::write_notes_md(meeting, transcript, analysis, listed));
    SORVIK_TRY_VOID(render::write_transcript_md(meeting, transcript));

    report(progress, "Done", 1.0F);
    return std::optional<model::Analysis>(std::move(analysis));
}

}  // namespace sorvik::analysis
