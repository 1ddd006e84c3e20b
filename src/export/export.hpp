// Exports of a meeting's notes, transcript and written documents to a file the user chose, in
// eight formats (Markdown, plain text, Word, PDF, HTML, SubRip, WebVTT, JSON); the names such
// files are offered under; the self-contained HTML page and its printing to PDF by a local
// Chromium-family browser; and the Word (Office Open XML) package built from Markdown.
//
// The namespace carries a trailing underscore because `export` is a C++ keyword, and so does
// the single entry point `export_::export_`.
//
// Every record is read from the meeting folder at the time of the call; the output file is the
// only thing written (a PDF print also uses a private scratch folder that it removes), always
// through the atomic writer, so a failed export never leaves a half-written file. An export
// refuses an output that is one of the meeting's own files, so the recording and its records
// cannot be overwritten.
//
// Thread-safety: any thread may call any function at once; nothing is shared but the compiled
// file-name pattern, which is built once and only read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "markdown/markdown.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::export_ {

// ---- what is exported, and how ------------------------------------------------------------------

// The numeric codes are shared with the window's export dialog and menus.
enum class ExportFormat : std::uint8_t { Markdown = 0, Text = 1, Word = 2, Pdf = 3, Html = 4, Srt = 5, WebVtt = 6, Json = 7 };

// "md", "txt", "docx", "pdf", "html", "srt", "vtt", "json".
std::string_view extension(ExportFormat format);

struct ExportTarget {
    enum class Kind { Notes, Transcript, Document };
    Kind kind = Kind::Transcript;
    std::string document;  // the document id, for Kind::Document only

    static ExportTarget notes() { return {Kind::Notes, {}}; }
    static ExportTarget transcript() { return {Kind::Transcript, {}}; }
    static ExportTarget document_with_id(std::string id) { return {Kind::Document, std::move(id)}; }
    bool operator==(const ExportTarget&) const = default;
};

// The Markdown of the target, as exported: the notes (without the context-files section, with
// the transcript when one loads; in the settings' notes language when it differs from the
// notes' own and a translation of the current notes into it is stored), the transcript, or the
// stored document text unchanged. The settings are read, never created.
// Failures: "this meeting has no notes yet", "this meeting has no transcript yet", "this
// document has not been written yet" (caused by the read error).
Result<std::string> render_markdown(const meeting::MeetingEntry& m, const ExportTarget& target);

// Writes the target in `format` to `output` (created or replaced). SubRip and WebVTT always
// write the transcript's cues. JSON never fails for a missing record: the notes document holds
// "analysis": null, the transcript document is null. Failures: those of render_markdown, "this
// meeting has no transcript yet" for cues, the writers' errors, and "refusing to write {}: it is
// inside the meeting folder {}" (or "... it is one of the meeting's own files") when `output`
// would replace the meeting's records or tracks.
Status export_(const meeting::MeetingEntry& m, const ExportTarget& target, ExportFormat format,
               const std::filesystem::path& output);

// The JSON document of a JSON export, pretty-printed with members in ascending byte order.
Result<std::string> export_json(const meeting::MeetingEntry& m, const ExportTarget& target);

// Refuses an output that lies in the meeting folder or is (through a link) one of its files.
Status check_output_outside_meeting(const meeting::MeetingEntry& m, const std::filesystem::path& output);

// ---- file names ---------------------------------------------------------------------------------

// The name offered for an export (a name only, no folder): the target's template (a document
// format's own `file_name`, else the notes' `file_name`) expanded and sanitised, with the
// format's extension. Words are translated into the current interface language.
std::string export_file_name(const meeting::MeetingEntry& m, const ExportTarget& target, ExportFormat format,
                             const config::NotesConfig& notes);

// Expands {date}, {time} (each with an optional ":format"), {title}, {format} and {project};
// white space runs collapse and dangling separators at the ends are trimmed. An empty or blank
// template is the default "{date} {title} – {format}".
std::string expand_file_name_template(std::string_view file_template, const model::DateTime& start,
                                      std::string_view title, std::string_view word, std::string_view project);

// `start` in its stored offset, formatted strftime-style. An empty format, or one with a
// specifier outside the accepted set (a b A B d e F H I j m M p R S T y Y z %, each optionally
// with the "-" flag), gives "%Y-%m-%d".
std::string format_start_time(const model::DateTime& start, std::string_view format);

// A name safe on every file system: control characters and \ / : * ? " < > | become "_", ends
// trimmed of white space, spaces and dots, at most 80 characters, "meeting" when empty; a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, with any extension) gets
// "_" after its stem. Then "." and `extension`.
std::string sanitize_file_name(std::string_view text, std::string_view extension);

// The placeholder pattern, compiled once.
const std::regex& filename_template_regex();

// ---- HTML and PDF -------------------------------------------------------------------------------

// One self-contained page: the escaped title, our style sheet, and the body rendered from
// `markdown` (CommonMark with tables, strike-through and task lists). Raw HTML in the Markdown
// is shown as text, links to script, vbscript or data addresses lose their target, and a
// content security policy keeps the page from running scripts or loading anything.
std::string html_page(std::string_view title, std::string_view markdown);

// The Chromium-family browsers found, in search order: under the folders named by
// "ProgramFiles(x86)", "ProgramFiles" and "LOCALAPPDATA" (Edge, Chrome, Brave in that order
// under each), then "chromium", "chromium-browser", "google-chrome", "google-chrome-stable",
// "microsoft-edge" and "brave-browser" on the program search path.
std::vector<std::filesystem::path> find_browser();

using Seconds = std::chrono::duration<double>;

// How a print runs; the defaults are what print_pdf uses.
struct PdfPrinter {
    std::vector<std::filesystem::path> browsers;  // the first one prints
    Seconds time_limit{90};                       // then the browser is stopped
    // Between looks at the output's size; the runner asks every 200 ms, so a longer gap would
    // round up to 400 ms.
    std::chrono::milliseconds poll{200};
};

// Prints `page` to `output` with the first browser found, headless in a throw-away profile.
// The browser writes into a private scratch folder; the PDF replaces `output` only when it is
// complete (ends in the "%%EOF" marker), so a failed or hung print leaves no file and an old
// file at `output` untouched. Blocks for up to about 90 seconds. Failures: "PDF export needs
// Google Chrome, Microsoft Edge, Brave or Chromium. Export as Word or HTML instead (and print
// that to PDF).", the operating system's error for the scratch folder, "running {browser}"
// caused by a start failure, "the browser could not print the PDF", the atomic writer's error.
Status print_pdf(std::string_view page, const std::filesystem::path& output);
Status print_pdf_with(std::string_view page, const std::filesystem::path& output, const PdfPrinter& printer);

// The address of a local file for the browser: "file://" and the absolute path, every byte
// outside the unreserved characters, "/" and ":" percent-encoded.
std::string file_url(const std::filesystem::path& absolute);

// Whether the "%%EOF" marker ends within the last 64 bytes.
bool pdf_complete(std::string_view bytes);

// Counts the browser's progress from successive sizes of its output: done once the size has
// held, at 101 bytes or more, over four readings in a row.
class PrintWatch {
public:
    bool settled(std::uintmax_t size);

private:
    std::optional<std::uintmax_t> last_;
    int stable_ = 0;
};

// ---- Word ---------------------------------------------------------------------------------------

// Writes a .docx package of `markdown` titled `title` to `output` (replaced atomically).
// Failures: "creating {}" with the output path, caused by the operating system's or the zip
// writer's error.
Status write_docx(std::string_view markdown, std::string_view title, const std::filesystem::path& output);

// The six parts of the package in their order, the document part built from `markdown` and the
// core properties from `title` and `created_utc` ("%Y-%m-%dT%H:%M:%SZ").
struct PackagePart {
    std::string name;
    std::string content;
};
std::vector<PackagePart> docx_parts(std::string_view markdown, std::string_view title, std::string_view created_utc);

// Appends the WordprocessingML of `blocks`, nested `depth` levels (lists, quotes).
void docx_body(std::span<const markdown::Block> blocks, std::uint32_t depth, std::string& out);
// One w:p: optional style id, left indentation in twentieths of a point (0 for none, else with
// a 300 hanging indent), an unstyled prefix run (list markers), then the spans' runs.
std::string docx_paragraph(const std::optional<std::string_view>& style, std::uint32_t indent, std::string_view prefix,
                           std::span<const markdown::Span> spans);
// The runs of `spans`; `bold` makes every run bold. A line feed becomes a break run.
std::string docx_runs(std::span<const markdown::Span> spans, bool bold);
// Appends one w:tr of `columns` cells, padding a short row with empty cells.
void docx_table_row(std::size_t columns, std::span<const markdown::Cell> cells, bool header, std::string& out);

// Text for XML content and attribute values: & < > " escaped; characters XML 1.0 cannot hold
// (most control characters, U+FFFE, U+FFFF) dropped, ill-formed UTF-8 written as U+FFFD.
std::string xml_escape(std::string_view text);

}  // namespace sorvik::export_
