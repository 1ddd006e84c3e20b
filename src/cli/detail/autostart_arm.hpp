// The `autostart` arm of the dispatcher.
#pragma once

#include "cli/cli.hpp"

namespace sorvik::cli::detail {

// enable/disable print their confirmation, status prints "enabled" or "disabled".
Status run_autostart(AutostartCommand command);

}  // namespace sorvik::cli::detail
