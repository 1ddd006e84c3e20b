// `models`, `models list` and `models download NAME`, and the shared progress line.
#include "cli/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "cli/detail/arms.hpp"
#include "config/config.hpp"
#include "paths/paths.hpp"
#include "transcribe/models.hpp"

namespace sorvik::cli {

// The fraction becomes a whole percentage padded to three places, so the text keeps its width as
// it grows: 0.5 gives " 50%" after the label, and 1.2 is held at "100%".
std::string progress_text(std::string_view label, float fraction) {
    const double percent = std::clamp(double(fraction) * 100.0, 0.0, 100.0);
    return fmt::format("{} {:>3}%", label, std::lround(percent));
}

// Redraws only when the visible text changes: 0.501 and 0.504 both round to 50%, so the second
// call writes nothing. An empty state.last means that no progress line is open, which end_progress
// and print_over_progress rely on.
void print_progress(ProgressLine& state, std::string_view label, float fraction) {
    if (!state.terminal) return;
    std::string line = progress_text(label, fraction);
    if (line == state.last) return;
    // The carriage return and the erase-line sequence clear the old text first, so a shorter label
    // leaves no remains behind.
    write_err("\r\x1b[2K" + line);
    state.last = std::move(line);
}

// Without an open line nothing is written, so a run that showed no progress gets no stray blank
// line and a second call does nothing.
void end_progress(ProgressLine& state) {
    if (state.last.empty()) return;
    write_err("\n");
    state.last.clear();
}

// Wipes an open progress line and puts the given text in its place; the text must bring its own
// line feed. Clearing state.last makes the next print_progress draw again even at an unchanged
// percentage.
void print_over_progress(ProgressLine& state, std::string_view line) {
    write_err((state.last.empty() ? std::string() : std::string("\r\x1b[2K")) + std::string(line));
    state.last.clear();
}

namespace detail {

namespace {

void print(const std::string& text) {
    write_out(text);
}

Status list_models() {
    const config::Config settings = SORVIK_TRY(config::load());
    std::string out = fmt::format("Configured: {}\n\nAvailable Whisper models:\n", settings.transcription.whisper_model);
    for (const auto& row : transcribe::models::offered_models()) out += fmt::format("  {:<22} {}\n", row.name, row.note);
    out += fmt::format("\nInstalled in {}:\n", paths::models_dir());
    for (const auto& [name, size] : transcribe::models::list_models()) {
        // Megabytes are decimal and rounded to the nearest whole number, so a size of 1,600,000
        // shows as 2 MB.
        out += fmt::format("  {:<40} {} MB\n", name, std::llround(double(size) / 1e6));
    }
    print(out);
    return {};
}

Status download_model(const std::string& name) {
    ProgressLine line;
    const auto path = SORVIK_TRY(transcribe::models::ensure_whisper_model(name, progress_sink(line)));
    end_progress(line);
    // The path goes to standard output while progress goes to standard error, so a script can
    // capture the path alone.
    print(fmt::format("{}\n", path));
    return {};
}

}  // namespace

Status run_models(const ModelsCommand& command) {
    if (const auto* d = std::get_if<ModelsDownload>(&command)) return download_model(d->name);
    return list_models();
}

}  // namespace detail

}  // namespace sorvik::cli
