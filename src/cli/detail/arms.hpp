// The dispatcher's arms, one function per subcommand family, so each family can be filled in
// on its own. Every arm runs on the calling thread and returns its failure unprinted.
#pragma once

#include "cli/cli.hpp"

namespace sorvik::cli::detail {

// `config` and its nested subcommands (`config` alone arrives here as `show`).
Status run_config(const ConfigCommand& command);

// `models` and its nested subcommands (`models` alone arrives here as `list`).
Status run_models(const ModelsCommand& command);

// `project` and its nested subcommands.
Status run_project(const ProjectCommand& command);

// `attach`: files copied into a meeting's "context".
Status run_attach(const cmd::Attach& command);

// `import`: a new meeting from a recording, processed unless `--no-process`.
Status run_import(const cmd::Import& command);

}  // namespace sorvik::cli::detail
