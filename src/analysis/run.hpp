// The analysis of one transcribed meeting from start to end: attached files, context, transcript
// clean-up, notes and documents, and everything stored in the meeting folder.
//
// Thread-safety: runs on the caller's thread (normally one with the job's activity bound) and
// starts scoped worker threads of its own; the ProgressSink is called only on that thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "analysis/cleanup.hpp"
#include "analysis/documents.hpp"
#include "base/error.hpp"
#include "config/config.hpp"
#include "context/types.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::analysis {

struct AnalysisRequest {
    std::vector<std::string> documents;  // document format ids, in order
    std::optional<std::string> provider; // replaces llm.provider for this run
    bool write_notes = true;             // false: documents only
};

// The new Analysis (full analysis), nothing (documents only), or the error.
Result<std::optional<model::Analysis>> analyze_meeting(const config::Config& config, meeting::MeetingEntry& meeting,
                                                       const AnalysisRequest& request,
                                                       const context::MediaTranscriber& transcriber,
                                                       const activity::ProgressSink& progress);

// ---- the run's worker threads -------------------------------------------------------------------
// Each body binds the job binding it is given (none: runs untracked) for the length of the work and
// restores the thread's earlier binding afterwards.

using RefineFn = std::function<Result<nlohmann::json>(const ChunkJob&)>;
using NotesFn = std::function<Result<model::Analysis>()>;
using DocumentFn = std::function<DocumentOutcome(const config::NoteTemplate&, const activity::EntryHandle&)>;

// The clean-up of one chunk on its worker thread.
Result<nlohmann::json> refine_worker(const std::optional<activity::JobBinding>& binding, const ChunkJob& job,
                                     const RefineFn& refine);

// One document on its worker thread; the job's entry of `binding` is the document's job.
DocumentOutcome document_worker(const std::optional<activity::JobBinding>& binding,
                                const config::NoteTemplate& format, const DocumentFn& write);

// One scoped thread per chunk, all started at once in chunk order, joined in chunk order: one
// result per chunk. A worker that ends by panicking (or cannot be started) gives
// "transcript cleanup crashed" (or the system's refusal).
std::vector<Result<nlohmann::json>> workers_scope(const std::vector<ChunkJob>& jobs,
                                                  const RefineFn& refine = refine_transcript);

struct WritersOutcome {
    std::optional<Result<model::Analysis>> notes;  // absent when no notes writer ran
    std::vector<DocumentOutcome> documents;        // in format order; a panicked thread is left out
};

// The notes writer first (when `notes` is given), then one thread per format in list order, all
// side by side. The notes thread is joined first: a panic there gives "the notes writer crashed".
// Document threads are joined in list order; one that panicked gives no outcome at all.
// `documents_binding` is the job binding the document threads work under.
WritersOutcome notes_writer_scope(const NotesFn& notes, const std::vector<config::NoteTemplate>& formats,
                                  const std::optional<activity::JobBinding>& documents_binding,
                                  const DocumentFn& write);

// The clean-up chunks' byte budget: `refine_chunk_chars` within 4000 .. max(`chunk_chars`, 8000).
std::size_t refine_chunk_budget(const config::LlmConfig& llm);

}  // namespace sorvik::analysis
