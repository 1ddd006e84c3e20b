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
#include "meeting/meeting.hpp"

namespace sorvik::analysis {

enum class ContextFileKind { Text, Markdown, Pdf, Word, Slides, Spreadsheet, Image, Video, Audio, Other };
std::string_view to_text(ContextFileKind kind);

// The text taken out of one attached file; a file that failed to be read has empty text and a note.
struct ContextDocument {
    std::string name;
    ContextFileKind kind = ContextFileKind::Other;
    std::string text;
    bool truncated = false;
    std::optional<std::string> note;
    std::vector<std::filesystem::path> images;
};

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
// order). `accepts_images` is whether the run's back-end takes images. Never fails: what cannot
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
