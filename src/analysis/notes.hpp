// Writing the notes of a meeting: one notes request for the whole meeting, or, for a long one,
// one request per part side by side and a merge request; and the note-section keys the settings,
// the prompt and the settings window share.
//
// Thread-safety: write_notes runs on the caller's thread and may start one scoped thread per
// part; every other function only reads its inputs. The thread bodies bind the job handed to
// them, so that the job's progress, AI request rows and cancellation reach them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "analysis/context.hpp"
#include "base/error.hpp"
#include "config/config.hpp"
#include "llm/llm.hpp"
#include "model/model.hpp"

namespace sorvik::analysis {

enum class NoteSection {
    Summary,
    ActionItems,
    Decisions,
    Clarifications,
    KeyPoints,
    Risks,
    FollowUps,
    Speakers,
    Timeline,
    TranscriptIssues,
};

// Every section, in its order.
inline constexpr std::array<NoteSection, 10> kNoteSections = {
    NoteSection::Summary,  NoteSection::ActionItems, NoteSection::Decisions, NoteSection::Clarifications,
    NoteSection::KeyPoints, NoteSection::Risks,      NoteSection::FollowUps, NoteSection::Speakers,
    NoteSection::Timeline, NoteSection::TranscriptIssues,
};

// The settings key of a section ("timeline" for the chapters).
std::string_view section_key(NoteSection section);
// The section of a settings key, or nothing; keys are compared byte for byte.
std::optional<NoteSection> section_from_key(std::string_view key);
// The sort order of a settings key: the section's order, 99 for an unknown key.
int section_order(std::string_view key);

// (number from 1, count) of a part of a long meeting.
using NotesPart = std::pair<std::size_t, std::size_t>;

inline constexpr std::uint32_t kNotesTokens = 32000;
// The progress of the merge, as the step of the job.
inline constexpr std::string_view kNotesStep = "notes";
inline constexpr std::string_view kMergingMessage = "Merging the analysis";
inline constexpr float kMergingFraction = 0.9F;
// The error of a part whose thread ended by panicking.
inline constexpr std::string_view kPartCrashed = "analysis crashed";

// A whole meeting's transcript may be at most this many bytes of lines (line breaks included)
// for one request: six times `chunk_chars`, counted as at least 10000.
std::size_t notes_request_limit(const config::Config& config);

// The lines grouped into consecutive parts of at most `budget` bytes (a longer line stands alone).
std::vector<std::vector<std::string>> split_lines_into_parts(const std::vector<std::string>& lines, std::size_t budget);

// The notes skeleton with `extra_sections` extra sections.
std::string notes_skeleton(std::size_t extra_sections);

// The notes request of the whole meeting (no part) or of one part: the prompt, every image of
// the context, the work folder, the token limit, JSON wanted.
llm::LlmRequest notes_request(const MeetingContext& context, std::string_view transcript, std::optional<NotesPart> part);

// The request that merges the parts' notes, given in part order; fails when they cannot be printed.
Result<llm::LlmRequest> merge_request(const MeetingContext& context, const std::vector<model::Analysis>& parts);

// One notes request, its answer parsed and normalised.
Result<model::Analysis> notes_call(const llm::LlmBackend& backend, const MeetingContext& context,
                                   std::string_view transcript, std::optional<NotesPart> part);

// The notes of the meeting from its notes-form transcript lines: whole, or in parts and merged.
Result<model::Analysis> write_notes(const config::Config& config, const llm::LlmBackend& backend,
                                    const MeetingContext& context, const std::vector<std::string>& lines);

// Body of the scoped thread on which the analysis run writes the notes: write_notes with
// `job` bound to the thread (when given); the thread's earlier binding comes back afterwards.
Result<model::Analysis> notes_writer_thread(std::optional<activity::JobBinding> job, const config::Config& config,
                                            const llm::LlmBackend& backend, const MeetingContext& context,
                                            const std::vector<std::string>& lines);

// Body of the scoped thread of one part: its lines joined by line feeds, one notes call, with
// `job` bound as above.
Result<model::Analysis> notes_part_worker(std::optional<activity::JobBinding> job, const llm::LlmBackend& backend,
                                          const MeetingContext& context, const std::vector<std::string>& lines,
                                          NotesPart part);

// One scoped thread per part, all started at once with the calling thread's job, joined in part
// order. Every part's notes in part order, or the error of the first part that failed (a part
// whose thread panicked failed with kPartCrashed).
Result<std::vector<model::Analysis>> notes_parts_scope(const llm::LlmBackend& backend, const MeetingContext& context,
                                                       const std::vector<std::vector<std::string>>& parts);

}  // namespace sorvik::analysis
