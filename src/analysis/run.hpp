// The analysis of one transcribed meeting from start to end: attached files, context, transcript
// clean-up, notes and documents, and everything stored in the meeting folder.
//
// Thread-safety: runs on the caller's thread (normally one with the job's activity bound) and
// starts scoped worker threads of its own; the ProgressSink is called only on that thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "activity/activity.hpp"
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

}  // namespace sorvik::analysis
