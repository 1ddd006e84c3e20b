// `speaker`: names a speaker label of a meeting and re-renders its Markdown files.
#pragma once

#include "base/error.hpp"
#include "cli/cli.hpp"

namespace sorvik::cli::detail {

Status run_speaker(const cmd::Speaker& c);

}  // namespace sorvik::cli::detail
