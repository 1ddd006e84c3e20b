// Transcript clean-up by the language model: the two line forms in which segments are shown to
// the model, the speaker list of the prompt, the clean-up request of one chunk, and the answers
// of all chunks applied to a working copy of the raw transcript.
//
// Thread-safety: transcript_lines, speaker_label_name, describe_speaker_label and refine_prompt
// only read their inputs; refine_transcript runs on a worker per chunk and shares only the
// finished-chunk counter; apply_cleanup_answers runs on the analysis run's thread after the join.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/context.hpp"
#include "base/error.hpp"
#include "llm/llm.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::analysis {

// One line per segment, in segment order: the clean-up form ("#id [time] LABEL…: text") or,
// with `notes_form`, the notes form ("[time] Name (LABEL): text"). A line break inside a text or
// name becomes a space, so every segment stays one line of the prompt.
std::vector<std::string> transcript_lines(const model::Transcript& transcript, const meeting::MeetingEntry& meeting,
                                          bool notes_form);

// The name shown for a speaker label (the same rules as the Markdown rendering's).
std::string speaker_label_name(const model::Transcript& transcript, const meeting::MeetingEntry& meeting,
                               std::string_view label);

// The description of a label in the clean-up prompt's speaker list.
std::string describe_speaker_label(std::string_view label, const meeting::MeetingEntry& meeting);

// The clean-up prompt of chunk `index` of `count`.
std::string refine_prompt(const MeetingContext& context, std::string_view speaker_list,
                          const std::vector<std::string>& chunk_lines, std::size_t index, std::size_t count);

// What one clean-up worker needs; everything is lent by the analysis run.
struct ChunkJob {
    const MeetingContext& context;
    std::string_view speaker_list;
    const std::vector<std::string>& lines;  // the chunk's clean-up-form lines
    const llm::LlmBackend& backend;
    std::atomic<std::size_t>& finished;     // shared by every chunk of the run
    std::size_t index = 0;                  // from 0
    std::size_t count = 1;
};

// Sends the clean-up request of one chunk; the answer's JSON object (not normalised) or the
// request's error. Raises the finished counter and reports progress whatever the outcome.
Result<nlohmann::json> refine_transcript(const ChunkJob& job);

// The run's state for applying answers, prepared from the raw transcript before the chunks go out.
struct CleanupWork {
    model::Transcript working;                               // the raw copy, speakers emptied
    std::unordered_map<std::uint64_t, std::size_t> index;    // id -> position; the later one wins
    std::vector<std::string> labels;                         // distinct labels, sorted by bytes
};
CleanupWork prepare_cleanup(const model::Transcript& raw);

// Applies the chunk results in chunk order; the cleaned transcript, or the first provider
// failure when no chunk succeeded. Failed chunks are logged to the program log and "log.txt".
Result<model::Transcript> apply_cleanup_answers(CleanupWork work, const std::vector<Result<nlohmann::json>>& results,
                                                const meeting::MeetingEntry& meeting);

}  // namespace sorvik::analysis
