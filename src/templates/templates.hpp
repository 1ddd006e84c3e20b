// Document formats: making a format from an example document's file name and text, format ids
// and display names, a meeting's written documents and their order, and the language guesses
// the formats and the translated notes need. The four built-in formats are
// templates::builtin_templates in "config/config.hpp" (the settings' default takes them).
//
// Thread-safety: everything may be called from any thread; the date patterns are compiled once
// and shared.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "model/model.hpp"

namespace sorvik::templates {

// The instructions of a format made from an example document.
inline constexpr std::string_view kExampleInstructions =
    "Write this meeting up in exactly the same format as the example document: the same title pattern, the same headings in the same order and wording, the same tables with the same columns, the same numbering and bullet style, the same date, time and name formats (including honorifics such as \u69d8), the same level of detail, tone and politeness. Fill it only with this meeting's content.";

struct WrittenDocument {
    std::string id;  // the file name without ".md"
    std::filesystem::path path;
    std::optional<std::filesystem::file_time_type> modified;
};

// A new format for an example document: name, id and file-name template from the file name
// (a date in it becomes "{date:PATTERN}"), the example text, and its language.
config::NoteTemplate template_from_example_text(const std::filesystem::path& example, std::string text,
                                                std::span<const config::NoteTemplate> configured);

// The trimmed text of an example document, read with the extractor's own limits for examples
// (20000 characters, no media transcription) in a private scratch folder that is removed
// afterwards. Fails with the extraction's failure or "no text found in {file name}".
Result<std::string> read_example_text(const std::filesystem::path& example);

// template_from_example_text over the text read_example_text gives; its failures unchanged.
Result<config::NoteTemplate> template_from_example(const std::filesystem::path& example,
                                                   std::span<const config::NoteTemplate> configured);

// A date in a file stem: its byte span and its strftime pattern.
struct StemDate {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string pattern;
    bool operator==(const StemDate&) const = default;
};
std::optional<StemDate> find_stem_date(std::string_view stem);
bool digits_bounded(std::string_view text, std::size_t begin, std::size_t end);
bool valid_month_day(std::string_view month, std::string_view day);

// "Japanese", "Korean", "Chinese", "Russian" or "auto", by the script of the first 5000 characters.
std::string detect_language(std::string_view text);

std::string unique_template_id(std::string_view name, std::span<const config::NoteTemplate> configured);
std::string template_name(std::string_view document_id, std::span<const config::NoteTemplate> configured);

std::filesystem::path documents_dir(const std::filesystem::path& meeting_dir);
// Whether `path` is a document the meeting holds: a regular file, not a link, in a "documents"
// folder that is no link either. A link could point anywhere outside the meeting folder.
bool is_document_file(const std::filesystem::path& path);

std::vector<WrittenDocument> list_documents(const std::filesystem::path& meeting_dir,
                                            std::span<const config::NoteTemplate> configured);
bool document_order(const WrittenDocument& a, const WrittenDocument& b,
                    std::span<const config::NoteTemplate> configured);

// The formats written when none are asked for: those marked `auto`, in settings order, then the
// project's chosen formats that name a configured one and are not in the list yet.
std::vector<std::string> auto_documents(const config::NotesConfig& notes, const model::Project* project);
// "{meeting}/documents/{slug of the id}.md"; nothing is touched on disk.
std::filesystem::path document_path(const std::filesystem::path& meeting_dir, std::string_view format_id);

// The native name of a notes translation language, or the code itself.
std::string translation_languages(std::string_view code);
// The language code the notes are written in.
std::string notes_language(const model::MeetingMeta& meeting, const model::Analysis& analysis);

}  // namespace sorvik::templates
