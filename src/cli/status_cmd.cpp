// `status`: what the service's state file says, and whether it starts at login. It reads only
// those two files, so it runs without the rest of the program (cli/quick.cpp).
#include "cli/service_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "autostart/autostart.hpp"
#include "daemon_files/files.hpp"
#include "util/text.hpp"

namespace sorvik::cli::detail {

std::string status_text(const std::optional<daemon_files::DaemonState>& state, bool autostart) {
    std::string out;
    if (!state) {
        out += "Background service: not running. Start it with `sorvik daemon` (or `sorvik autostart enable`).\n";
    } else {
        const auto& s = *state;
        out += fmt::format("Background service: running (pid {})\n", s.pid);
        out += fmt::format("State: {}\n", s.state);
        if (s.state == "disabled")
            out += "Automatic recording is off: nothing is recorded until you turn it on with `sorvik autorecord on`.\n";
        if (s.meeting_id) {
            out += fmt::format("Meeting: {} \u2014 {} \u2014 {}\n", *s.meeting_id, fmt::join(s.apps, ", "),
                               util::format_duration(s.elapsed_secs));
            out += fmt::format("Mic: {}\n", s.mic.value_or("-"));
            out += fmt::format("System audio: {}\n", s.system.value_or("-"));
        }
        if (!s.processing.empty()) out += fmt::format("Processing: {}\n", fmt::join(s.processing, ", "));
        if (s.last_error) out += fmt::format("Last error: {}\n", *s.last_error);
    }
    out += fmt::format("Autostart: {}\n", autostart ? "enabled" : "disabled");
    return out;
}

Status run_status(const cmd::Status&) {
    const std::string text = status_text(daemon_files::read_state(), autostart::is_enabled());
    // The state names a meeting's title and a job's error message.
    write_out(outside_text(Stream::Out, text, util::Controls::KeepLines));
    return {};
}

}  // namespace sorvik::cli::detail
