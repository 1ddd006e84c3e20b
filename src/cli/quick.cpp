// The commands that need only the settings and the records: the program runs them without
// loading the rest of itself (audio, decoding, documents, speech recognition, the AI clients).
// Each arm here lives in a file of its own or with other arms of this list, so linking the quick
// path never pulls in the modules behind the other commands.
#include "cli/cli.hpp"

#include "cli/detail/arms.hpp"
#include "cli/detail/autostart_arm.hpp"
#include "cli/meeting_cmd.hpp"
#include "cli/service_cmd.hpp"

namespace sorvik::cli {

namespace {

// The arms of the quick commands, one overload each: what has an arm here is quick.
Status arm(const cmd::Status& c) { return detail::run_status(c); }
Status arm(const cmd::List& c) { return detail::run_list(c); }
Status arm(const cmd::Show& c) { return detail::run_show(c); }
Status arm(const cmd::Edit& c) { return detail::run_edit(c); }
Status arm(const cmd::Delete& c) { return detail::run_delete(c); }
Status arm(const cmd::Config& c) { return detail::run_config(c.command.value_or(ConfigShow{})); }
Status arm(const cmd::Project& c) { return detail::run_project(c.command); }
Status arm(const cmd::Autostart& c) { return detail::run_autostart(c.command); }

template <class C>
concept Quick = requires(const C& c) { arm(c); };

}  // namespace

bool is_quick(const Cli& cli) {
    return cli.command && std::visit([](const auto& c) { return Quick<std::decay_t<decltype(c)>>; }, *cli.command);
}

Status run_quick(const Cli& cli) {
    if (!cli.command) return fail_msg("the window is not a quick command");
    return std::visit(
        [](const auto& c) -> Status {
            if constexpr (Quick<std::decay_t<decltype(c)>>) return arm(c);
            else return fail_fmt("`{}` is not a quick command", std::decay_t<decltype(c)>::kName);
        },
        *cli.command);
}

}  // namespace sorvik::cli
