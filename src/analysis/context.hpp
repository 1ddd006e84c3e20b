// What the program already knows about a meeting, in the words the prompts use: the meeting
// description, the attached documents in full and as excerpts, their images, and the settings
// that shape the notes.
//
// Thread-safety: every function may be called from any thread; context_header only reads files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "context/extract.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::analysis {

// The attached files' records are the extractor's own.
using context::ContextDocument;
using context::ContextFileKind;

struct MeetingContext {
    std::string header;            // dash-led lines, each ending with a line break
    std::string project_history;   // earlier meetings of the project
    std::string user_projects;     // the user's projects, only when the meeting has none
    std::string documents;         // full document blocks
    std::string document_excerpts; // short blocks, at most kMaxExcerptChars characters
    std::vector<std::filesystem::path> images;
    std::filesystem::path work_dir;
    std::string output_language;
    std::string extra_instructions;
    std::vector<std::string> omitted_sections;
    std::vector<std::string> extract;
};

inline constexpr std::size_t kDocumentExcerptChars = 4000;
inline constexpr std::size_t kMaxExcerptChars = 30000;

// Builds the context of `meeting` from its folder, its project and `documents` (in extraction
// order). Text, names and notes from attached files are written so that they cannot close the
// document block they stand in: every "</document" in them becomes "<\/document", and a double
// quote in a name becomes a single one. `accepts_images` is whether the run's back-end takes images. Never fails: what cannot
// be read counts as absent.
MeetingContext context_header(const config::Config& config, const meeting::MeetingEntry& meeting,
                              const std::vector<ContextDocument>& documents, std::filesystem::path work_dir,
                              bool accepts_images);

// Every line of `text` prefixed with two spaces, joined with "\n", no final line break.
std::string indent_lines(std::string_view text);

// The optional note sections the user does not want, under their notes-JSON keys.
std::vector<std::string> omitted_sections(const config::Config& config);

// "German (de)" for "de"; any text not in the table comes back unchanged.
std::string language_name(std::string_view code);

}  // namespace sorvik::analysis
