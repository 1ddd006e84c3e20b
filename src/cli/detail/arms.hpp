// The dispatcher's arms, one function per subcommand family, so each family can be filled in
// on its own. Every arm runs on the calling thread and returns its failure unprinted.
#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "pipeline/pipeline.hpp"

namespace sorvik::cli::detail {

// `config` and its nested subcommands (`config` alone arrives here as `show`).
Status run_config(const ConfigCommand& command);

// `models` and its nested subcommands (`models` alone arrives here as `list`).
Status run_models(const ModelsCommand& command);

// `project` and its nested subcommands.
Status run_project(const ProjectCommand& command);

// `attach`: files copied into a meeting's "context".
Status run_attach(const cmd::Attach& command);

// `transcribe`, `analyze` and `process`: the pipeline on one meeting with one progress line.
// What each hands the pipeline: `transcribe` always transcribes again when a raw transcript is
// there; `analyze` with documents writes those only, after checking every id against the formats
// ("unknown document format '{}'").
pipeline::ProcessOptions transcribe_options(const cmd::Transcribe& command, bool has_raw_transcript);
Result<pipeline::ProcessOptions> analyze_options(const cmd::Analyze& command, const config::NotesConfig& notes);
pipeline::ProcessOptions process_options(const cmd::Process& command);
Status run_transcribe(const cmd::Transcribe& command);
Status run_analyze(const cmd::Analyze& command);
Status run_process(const cmd::Process& command);
// `import`: a new meeting from a recording, processed unless `--no-process`.
Status run_import(const cmd::Import& command);

}  // namespace sorvik::cli::detail
