// `transcribe`, `analyze` and `process`: one run of the processing pipeline on a meeting, with the
// shared progress line, then the transcript or the notes.
#include <algorithm>
#include <cstdio>
#include <string>


#include "cli/detail/arms.hpp"
#include "cli/terminal.hpp"
#include "cli/meeting_cmd.hpp"
#include "cli/progress.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "pipeline/pipeline.hpp"
#include "util/atomic.hpp"

namespace sorvik::cli::detail {

namespace {

// The pipeline with one progress line; the line feed that ends the line only after success.
Status run_pipeline(const config::Config& config, meeting::MeetingEntry& m, const pipeline::ProcessOptions& options) {
    ProgressLine line;
    // The pipeline gets the caller's own entry by non-const reference, so whatever it changes
    // there is what the caller prints from afterwards.
    SORVIK_TRY_VOID(pipeline::process_meeting(config, m, options, progress_sink(line)));
    end_progress(line);
    return {};
}

}  // namespace

// An existing raw transcript turns force on even when the command did not ask for it, so naming an
// already transcribed meeting is passed on as a forced run.
pipeline::ProcessOptions transcribe_options(const cmd::Transcribe& c, bool has_raw_transcript) {
    return pipeline::ProcessOptions{
        .transcribe = true, .analyze = false, .force = c.force || has_raw_transcript, .documents_only = false};
}

// Every requested id must match a configured template; the first that does not ends the command
// with an error naming it. With templates "a" and "b", asking for "a" and "x" fails on "x".
Result<pipeline::ProcessOptions> analyze_options(const cmd::Analyze& c, const config::NotesConfig& notes) {
    for (const std::string& id : c.documents) {
        const bool known =
            std::any_of(notes.templates.begin(), notes.templates.end(), [&](const auto& f) { return f.id == id; });
        if (!known) return fail_fmt("unknown document format '{}'", id);
    }
    pipeline::ProcessOptions options{.provider = c.provider, .transcribe = true, .analyze = true, .force = false};
    // Only named documents switch on documents_only; with none given, both fields keep their
    // defaults.
    if (!c.documents.empty()) {
        options.documents = c.documents;
        options.documents_only = true;
    }
    return options;
}

// Here force comes from the command alone, unlike in transcribe_options, where an existing raw
// transcript also sets it.
pipeline::ProcessOptions process_options(const cmd::Process& c) {
    return pipeline::ProcessOptions{.provider = c.provider, .transcribe = true, .analyze = true, .force = c.force};
}

Status run_transcribe(const cmd::Transcribe& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    std::error_code ec;
    // Looked up before the pipeline runs, because the answer must describe the meeting as it was
    // found. With the error_code overload a failed lookup counts as "no raw transcript" instead of
    // throwing, which leaves the decision to the command's own force flag.
    const bool has_raw = std::filesystem::exists(meeting::raw_transcript_path(m), ec);
    SORVIK_TRY_VOID(run_pipeline(config, m, transcribe_options(c, has_raw)));
    // The transcript is the result of this command, so failing to read it fails the command,
    // whereas show_meeting passes over files it cannot read.
    auto text = SORVIK_TRY(util::read_file(meeting::transcript_md_path(m)));
    write_out(outside_text(Stream::Out, text, util::Controls::KeepLines) + "\n");
    return {};
}

Status run_analyze(const cmd::Analyze& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    // Built before the pipeline starts, so an unknown document id is refused before any
    // processing.
    const auto options = SORVIK_TRY(analyze_options(c, config.notes));
    SORVIK_TRY_VOID(run_pipeline(config, m, options));
    show_meeting(m);
    return {};
}

Status run_process(const cmd::Process& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    SORVIK_TRY_VOID(run_pipeline(config, m, process_options(c)));
    show_meeting(m);
    return {};
}

}  // namespace sorvik::cli::detail
