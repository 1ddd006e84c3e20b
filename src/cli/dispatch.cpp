// `cli::run`: one arm per subcommand, grouped by family. The modules behind most arms are not
// part of this build yet; their arms say so instead of pretending to succeed.
#include "cli/cli.hpp"

#include <fmt/format.h>

#include "cli/detail/arms.hpp"
#include "cli/detail/autostart_arm.hpp"
#include "crash/crash.hpp"

namespace sorvik::cli {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

Status not_available(std::string_view what) { return fail_fmt("`{}` is not available in this build yet", what); }

// ---- The window: no subcommand, `app` and `ui` ----------------------------------------------------

// What a window launch asks for; the meeting, tab and find texts are passed on unresolved.
struct WindowLaunch {
    bool hidden = false;
    std::optional<std::string> meeting;
    std::optional<std::string> tab;
    std::optional<std::string> find;
};

Status run_window(std::string_view what, const WindowLaunch&) { return not_available(what); }

// ---- The background service and its control ----------------------------------------------------

Status run_service(const cmd::Daemon&) { return not_available(cmd::Daemon::kName); }

// `start`, `stop`, `pause` and `resume` send their own name as the command word.
Status run_control(std::string_view word) { return not_available(word); }

Status run_autorecord(const cmd::Autorecord&) { return not_available(cmd::Autorecord::kName); }

Status run_status(const cmd::Status&) { return not_available(cmd::Status::kName); }

Status run_record(const cmd::Record&) { return not_available(cmd::Record::kName); }

// ---- Meeting commands: import, attach, edit, transcribe, analyze, process, list, show, speaker,
// delete -------------------------------------------------------------------------------------------

template <class C>
Status run_meeting(const C&) {
    return not_available(C::kName);
}

Status run_export(const cmd::Export&) { return not_available(cmd::Export::kName); }

// ---- Maintenance: devices, doctor, models, update, llm -----------------------------------------

template <class C>
Status run_maintenance(const C&) {
    return not_available(C::kName);
}

Status run_models(const ModelsCommand& command) {
    return std::visit(Overloaded{[](const ModelsList&) { return not_available("models list"); },
                                 [](const ModelsDownload&) { return not_available("models download"); }},
                      command);
}

// ---- Projects -----------------------------------------------------------------------------------

Status run_project(const ProjectCommand& command) {
    static constexpr std::string_view kNames[] = {"project list",   "project create", "project show",
                                                  "project edit",   "project attach", "project assign",
                                                  "project active", "project delete"};
    static_assert(std::size(kNames) == std::variant_size_v<ProjectCommand>);
    return not_available(kNames[command.index()]);
}

// ---- Internal subcommands the program and its packaging start -----------------------------------

Status run_render_icon(const cmd::RenderIcon&) { return not_available(cmd::RenderIcon::kName); }

Status run_watch(const cmd::Watch& c) { return crash::watchdog(c.pid, c.restart); }

}  // namespace

Status run(const Cli& cli) {
    if (!cli.command) return run_window(cmd::App::kName, WindowLaunch{});
    return std::visit(
        Overloaded{
            [](const cmd::App& c) { return run_window(cmd::App::kName, WindowLaunch{.hidden = c.hidden}); },
            [](const cmd::Daemon& c) { return run_service(c); },
            [](const cmd::Autorecord& c) { return run_autorecord(c); },
            [](const cmd::Ui& c) {
                return run_window(cmd::Ui::kName, WindowLaunch{.meeting = c.meeting, .tab = c.tab, .find = c.find});
            },
            [](const cmd::Status& c) { return run_status(c); },
            [](const cmd::Start&) { return run_control(cmd::Start::kName); },
            [](const cmd::Stop&) { return run_control(cmd::Stop::kName); },
            [](const cmd::Pause&) { return run_control(cmd::Pause::kName); },
            [](const cmd::Resume&) { return run_control(cmd::Resume::kName); },
            [](const cmd::Record& c) { return run_record(c); },
            [](const cmd::Import& c) { return run_meeting(c); },
            [](const cmd::Attach& c) { return run_meeting(c); },
            [](const cmd::Edit& c) { return run_meeting(c); },
            [](const cmd::Transcribe& c) { return run_meeting(c); },
            [](const cmd::Analyze& c) { return run_meeting(c); },
            [](const cmd::Process& c) { return run_meeting(c); },
            [](const cmd::List& c) { return run_meeting(c); },
            [](const cmd::Show& c) { return run_meeting(c); },
            [](const cmd::Speaker& c) { return run_meeting(c); },
            [](const cmd::Export& c) { return run_export(c); },
            [](const cmd::Delete& c) { return run_meeting(c); },
            [](const cmd::Devices& c) { return run_maintenance(c); },
            [](const cmd::Doctor& c) { return run_maintenance(c); },
            [](const cmd::Models& c) { return run_models(c.command.value_or(ModelsList{})); },
            [](const cmd::Update& c) { return run_maintenance(c); },
            [](const cmd::Llm& c) { return run_maintenance(c); },
            [](const cmd::Config& c) { return detail::run_config(c.command.value_or(ConfigShow{})); },
            [](const cmd::Project& c) { return run_project(c.command); },
            [](const cmd::RenderIcon& c) { return run_render_icon(c); },
            [](const cmd::Watch& c) { return run_watch(c); },
            [](const cmd::Autostart& c) { return detail::run_autostart(c.command); },
        },
        *cli.command);
}

}  // namespace sorvik::cli
