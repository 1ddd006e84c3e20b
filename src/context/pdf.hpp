// The text of an attached PDF file, for the analysis prompt.
//
// The built-in reader (poppler) runs in a helper process with a time limit, so a file that
// crashes or hangs it ends only the helper; that outcome is recorded and the pdftotext program is
// tried next. pdftotext also runs when the reader finds no real text (fewer than 3 letters or
// digits). A PDF of scanned pages is not a failure: it gives an empty text and a remark.
//
// The helper is this program started again with the hidden subcommand "__pdf-text FILE", which
// runs pdf_helper_main: a fresh process, never a fork of one whose other threads may hold locks.
// It answers on its standard output with "T" and the text, or "E" and the reader's error.
//
// Thread-safety: every function may be called from any thread; calls share nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "winsys/process.hpp"

namespace sorvik::context::office {

struct PdfText {
    std::string text;
    std::optional<std::string> remark;  // "no text layer (scanned PDF?)" for a PDF without text
};

struct PdfOptions {
    // The helper to start, with the file's absolute path added as its last argument; this
    // program with "__pdf-text" when not set. Tests put a helper here that crashes or hangs.
    std::optional<winsys::Command> helper;
    // How long the helper may take before it is killed and the reader counts as failed.
    winsys::Seconds reader_limit{120.0};
    // Text kept from the helper; the rest is dropped (the per-file budget is far smaller).
    std::size_t max_text_bytes = std::size_t{32} << 20;
    // Finds pdftotext; by default winsys::locate_program("pdftotext").
    std::function<std::optional<std::filesystem::path>()> locate_pdftotext;
    winsys::Seconds pdftotext_limit{120.0};
};

// The text of the PDF at `path` with every form feed replaced by two line breaks, or the empty
// text with a remark when neither source found a text layer. Fails with "could not extract text:
// {}" and the reasons of the reader and of pdftotext, joined by "; ", the reader's first.
Result<PdfText> pdf_text(const std::filesystem::path& path, const PdfOptions& options = {});

// Whether `text` holds at least 3 letters or digits of any script (Unicode letters and numbers);
// blanks, punctuation, symbols and control characters do not count.
bool has_text(std::string_view text);

// poppler's text of the whole file in this process, pages separated by form feeds: the reader
// that pdf_text runs in its helper. Exposed for the benchmark; callers use pdf_text. Calls from
// several threads take turns: poppler's process-wide state is not safe to share.
Result<std::string> poppler_text(const std::filesystem::path& path);

// The body of the helper: poppler_text of `path` written to standard output as "T" and the text,
// or "E" and the error's message. Returns the exit status, 0; a crash ends the process by a signal.
int pdf_helper_main(const std::filesystem::path& path);

}  // namespace sorvik::context::office
