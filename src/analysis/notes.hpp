// Writing the notes of a meeting: one notes request for the whole meeting, or, for a long one,
// one request per part side by side and a merge request; and the note-section keys the settings,
// the prompt and the settings window share.
//
// Thread-safety: write_notes runs on the caller's thread and may start one scoped thread per
// part; every other function only reads its inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The section of a settings key, or nothing.
std::optional<NoteSection> section_from_key(std::string_view key);
// The sort order of a settings key: the section's order, 99 for an unknown key.
int section_order(std::string_view key);

// (number from 1, count) of a part of a long meeting.
using NotesPart = std::pair<std::size_t, std::size_t>;

// The lines grouped into consecutive parts of at most `budget` bytes (a longer line stands alone).
std::vector<std::vector<std::string>> split_lines_into_parts(const std::vector<std::string>& lines, std::size_t budget);

// The notes skeleton with `extra_sections` extra sections.
std::string notes_skeleton(std::size_t extra_sections);

// One notes request, its answer parsed and normalised.
Result<model::Analysis> notes_call(const llm::LlmBackend& backend, const MeetingContext& context,
                                   std::string_view transcript, std::optional<NotesPart> part);

// The notes of the meeting from its notes-form transcript lines: whole, or in parts and merged.
Result<model::Analysis> write_notes(const config::Config& config, const llm::LlmBackend& backend,
                                    const MeetingContext& context, const std::vector<std::string>& lines);

}  // namespace sorvik::analysis
