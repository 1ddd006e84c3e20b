// Attached files of a meeting and its project as prompt material: each file's kind, the text,
// images and remark taken out of it, and the character and image budgets of one analysis run.
//
// Thread-safety: nothing here keeps state; every function may be called from any thread. They
// block while the per-kind readers, their outside programs and the transcriber work.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "context/types.hpp"

namespace sorvik::context {

// The first five kinds are the ones expected to bear text.
enum class ContextFileKind { Text, Markdown, Pdf, Word, Slides, Spreadsheet, Image, Video, Audio, Other };

// The kind's name as the prompts write it: "Text", "Markdown", ... "Other".
std::string_view to_text(ContextFileKind kind);

// What one attached file gives the prompts. `images` are prepared JPEG files in the run's work
// folder; `note` is every remark joined by "; ", absent when there is none. `truncated` tells
// that text was cut or left out for a limit (dropped images do not count).
struct ContextDocument {
    std::filesystem::path path;
    std::string name;
    std::string text;
    std::vector<std::filesystem::path> images;
    std::optional<std::string> note;
    bool truncated = false;
    ContextFileKind kind = ContextFileKind::Other;
};

}  // namespace sorvik::context

namespace sorvik::context::extract {

// Appended to every cut text: a line feed and "[... truncated ...]", 20 characters.
inline constexpr std::string_view kTruncationMarker = "\n[... truncated ...]";

// Cuts `text` to at most `limit` characters (code points) plus the marker, at the last line
// feed when that lies within limit / 50 characters (at least 1) before the cut. Whether it cut.
bool truncate_chars(std::string& text, std::size_t limit);

// The file-name component as text (ill-formed bytes become U+FFFD), or the whole path when it
// has none (a root, a name "..").
std::string display_name(const std::filesystem::path& path);

// The kind from the lower-cased extension, or for an unknown one from the first 8192 bytes:
// UTF-8 text without zero bytes is Text, anything else (and an unreadable or empty file) Other.
ContextFileKind file_kind(const std::filesystem::path& path);

// One file, read by the reader of its kind, tidied, marked "no text found" when a text-bearing
// kind gave nothing, and cut to `settings.max_chars_per_file`. Fails with "file not found: {}",
// "{} is a folder, not a file" or the reader's failure.
Result<ContextDocument> extract_file(const std::filesystem::path& path, const std::filesystem::path& work_folder,
                                     const config::ContextConfig& settings, const MediaTranscriber& transcriber = {});

// One record per file, in order, with the run's character and image budgets spent first come,
// first served. Never fails: a file that cannot be read gets "could not read: {}" as its note.
std::vector<ContextDocument> extract_all(const std::vector<std::filesystem::path>& files,
                                         const std::filesystem::path& work_folder,
                                         const config::ContextConfig& settings,
                                         const MediaTranscriber& transcriber = {});

}  // namespace sorvik::context::extract
