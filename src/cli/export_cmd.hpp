// `export`: a meeting's notes, transcript or a written document in one of the text formats, to
// a file or to standard output; the readers of its FORMAT word.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "cli/cli.hpp"
#include "export/export.hpp"

namespace sorvik::cli {

enum class AudioFormat { M4a, Wav };

// The FORMAT word read leniently: white space trimmed at both ends, leading "." removed, case
// ignored; "md"/"markdown", "txt"/"text", "docx"/"word", "pdf", "htm"/"html", "srt",
// "vtt"/"webvtt", "json". Anything else is none.
std::optional<export_::ExportFormat> parse_export_format(std::string_view text);
// The same for audio: "wav"/"wave", "m4a"/"aac".
std::optional<AudioFormat> parse_audio_format(std::string_view text);

// The format, or "unknown format '{text}' (md, txt, docx, pdf, html, srt, vtt, json)".
Result<export_::ExportFormat> export_format_or_error(std::optional<export_::ExportFormat> format, std::string_view text);
// The format, or "unknown audio format '{text}' (m4a, wav)".
Result<AudioFormat> audio_format_or_error(std::optional<AudioFormat> format, std::string_view text);

namespace detail {

// Prints "wrote {path}" for a file written, or the exported text itself on standard output.
Status run_export(const cmd::Export& c);

}  // namespace detail

}  // namespace sorvik::cli
