// The pieces of process_meeting that tests drive on their own: the planned activity steps as a
// function of plain facts, and the run with its analysis passed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "analysis/run.hpp"
#include "config/config.hpp"
#include "pipeline/pipeline.hpp"

namespace sorvik::pipeline::detail {

// What the step plan depends on, read from the meeting folder and its project beforehand.
struct PlanFacts {
    bool transcribes = false;         // this run transcribes
    bool has_remote_track = false;    // a system or mixed track exists
    bool has_context_files = false;   // the meeting's own attached files
    bool has_project_files = false;   // a loaded project with shared files
    bool has_clean_transcript = false;  // "transcript.json" exists
};

// "transcribe", "speakers", "context", "refine", "notes", then one "doc:{id}" per document id that
// names a configured format (labelled with its name), in that order.
std::vector<activity::ActivityStep> planned_steps(const ProcessOptions& options, const PlanFacts& facts,
                                                  const std::vector<std::string>& documents,
                                                  const std::vector<config::NoteTemplate>& formats);

using Analyzer = std::function<Result<std::optional<model::Analysis>>(
    const config::Config&, meeting::MeetingEntry&, const analysis::AnalysisRequest&, const context::MediaTranscriber&,
    const activity::ProgressSink&)>;

// process_meeting with the analysis run given.
Status process_meeting_with(const config::Config& config, meeting::MeetingEntry& meeting, const ProcessOptions& options,
                            const activity::ProgressSink& progress, const Analyzer& analyze);

}  // namespace sorvik::pipeline::detail
