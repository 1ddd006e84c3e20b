// The `autostart` arm: turns start at login on or off from a terminal.
#include <cstdio>
#include <string_view>

#include "autostart/autostart.hpp"
#include "cli/terminal.hpp"
#include "cli/detail/autostart_arm.hpp"

namespace sorvik::cli::detail {
namespace {

Status print_line(std::string_view text) {
    write_out(std::string(text) + "\n");
    return {};
}

}  // namespace

Status run_autostart(AutostartCommand command) {
    switch (command) {
        case AutostartCommand::Enable:
            SORVIK_TRY_VOID(autostart::enable());
            return print_line("Sorvik will start at login.");
        case AutostartCommand::Disable:
            SORVIK_TRY_VOID(autostart::disable());
            return print_line("Autostart disabled.");
        case AutostartCommand::Status:
            return print_line(autostart::is_enabled() ? "enabled" : "disabled");
    }
    return fail_msg("unknown autostart command");
}

}  // namespace sorvik::cli::detail
