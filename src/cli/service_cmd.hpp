// The arms of the background service's subcommands.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.hpp"
#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"

namespace sorvik::cli::detail {

// The service's workers' pipeline: pipeline::process_meeting on a copy of the queued meeting.
std::shared_ptr<daemon::Pipeline> service_pipeline();
Status run_daemon(const cmd::Daemon& command);
// `start`, `stop`, `pause` and `resume`, each with its own name as the word.
Status run_control(std::string_view word);
Status run_autorecord(const cmd::Autorecord& command);
Status run_status(const cmd::Status& command);

// "on", "1", "yes", "true" and "off", "0", "no", "false", exactly as written.
Result<bool> autorecord_word(std::string_view word);
// The lines of `status` for the running service's record (nothing: not running).
std::string status_text(const std::optional<daemon_files::DaemonState>& state, bool autostart);

}  // namespace sorvik::cli::detail
