// `cli::run`: one arm per subcommand, grouped by family. The modules behind most arms are not
// part of this build yet; their arms say so instead of pretending to succeed.
#include "cli/cli.hpp"

#include <fmt/format.h>

#include "cli/detail/arms.hpp"
#include "cli/devices_cmd.hpp"
#include "cli/doctor_cmd.hpp"
#include "cli/export_cmd.hpp"
#include "cli/meeting_cmd.hpp"
#include "cli/record_cmd.hpp"
#include "cli/detail/autostart_arm.hpp"
#include "cli/service_cmd.hpp"
#include "cli/speaker_cmd.hpp"
#include "cli/update_cmd.hpp"
#include "context/pdf.hpp"
#include "crash/crash.hpp"
#include "audio/platform/platform.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/app/app.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/image_file.hpp"

namespace sorvik::cli {

namespace detail {
Status run_llm(const cmd::Llm& command);  // llm_cmd.cpp
}  // namespace detail

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

Status not_available(std::string_view what) { return fail_fmt("`{}` is not available in this build yet", what); }

// ---- The window: no subcommand, `app` and `ui` ----------------------------------------------------

// The window process hosts the same service `daemon` runs; the meeting, tab and find texts of a
// launch are passed on unresolved.
Status run_window(const ui::gpu::WindowRequest& request) {
    return ui::gpu::run_window(request, ui::app::window_setup(daemon::ServiceOptions{
                                            .open_backend = audio::platform::open_backend,
                                            .pipeline = detail::service_pipeline()}));
}

// ---- The background service and its control ----------------------------------------------------

// `start`, `stop`, `pause` and `resume` send their own name as the command word.
using detail::run_autorecord;
using detail::run_control;
using detail::run_status;
Status run_service(const cmd::Daemon& c) { return detail::run_daemon(c); }

Status run_record(const cmd::Record& c) { return record_foreground(c.seconds, c.process); }

// ---- Meeting commands: import, attach, edit, transcribe, analyze, process, list, show, speaker,
// delete -------------------------------------------------------------------------------------------

template <class C>
Status run_meeting(const C&) {
    return not_available(C::kName);
}

// ---- Internal subcommands the program and its packaging start -----------------------------------

// The cap keeps a mistyped size from drawing for minutes into gigabytes (the image takes
// size² × 4 bytes).
Status run_render_icon(const cmd::RenderIcon& c) {
    if (c.size > ui::theme::kLargestAppIcon)
        return fail_fmt("icon size {} is too large (at most {})", c.size, ui::theme::kLargestAppIcon);
    return ui::theme::write_image_file(c.path, ui::theme::render_app_icon(c.size));
}

Status run_watch(const cmd::Watch& c) { return crash::watchdog(c.pid, c.restart); }

// The helper answers on standard output; its exit status is always 0 (a crash ends it by signal).
Status run_pdf_text(const cmd::PdfText& c) {
    (void)context::office::pdf_helper_main(c.path);
    return {};
}

}  // namespace

Status run(const Cli& cli) {
    if (!cli.command) return run_window({});
    return std::visit(
        Overloaded{
            [](const cmd::App& c) { return run_window({.hidden = c.hidden}); },
            [](const cmd::Daemon& c) { return run_service(c); },
            [](const cmd::Autorecord& c) { return run_autorecord(c); },
            [](const cmd::Ui& c) {
                return run_window({.meeting = c.meeting, .tab = c.tab, .find = c.find});
            },
            [](const cmd::Status& c) { return run_status(c); },
            [](const cmd::Start&) { return run_control(cmd::Start::kName); },
            [](const cmd::Stop&) { return run_control(cmd::Stop::kName); },
            [](const cmd::Pause&) { return run_control(cmd::Pause::kName); },
            [](const cmd::Resume&) { return run_control(cmd::Resume::kName); },
            [](const cmd::Record& c) { return run_record(c); },
            [](const cmd::Import& c) { return detail::run_import(c); },
            [](const cmd::Attach& c) { return detail::run_attach(c); },
            [](const cmd::Edit& c) { return detail::run_edit(c); },
            [](const cmd::Transcribe& c) { return detail::run_transcribe(c); },
            [](const cmd::Analyze& c) { return detail::run_analyze(c); },
            [](const cmd::Process& c) { return detail::run_process(c); },
            [](const cmd::List& c) { return detail::run_list(c); },
            [](const cmd::Show& c) { return detail::run_show(c); },
            [](const cmd::Speaker& c) { return detail::run_speaker(c); },
            [](const cmd::Export& c) { return detail::run_export(c); },
            [](const cmd::Delete& c) { return detail::run_delete(c); },
            [](const cmd::Devices&) { return devices(); },
            [](const cmd::Doctor& c) { return doctor(c.test_audio); },
            [](const cmd::Models& c) { return detail::run_models(c.command.value_or(ModelsList{})); },
            [](const cmd::Update&) { return run_update(); },
            [](const cmd::Llm& c) { return detail::run_llm(c); },
            [](const cmd::Config& c) { return detail::run_config(c.command.value_or(ConfigShow{})); },
            [](const cmd::Project& c) { return detail::run_project(c.command); },
            [](const cmd::RenderIcon& c) { return run_render_icon(c); },
            [](const cmd::Watch& c) { return run_watch(c); },
            [](const cmd::Autostart& c) { return detail::run_autostart(c.command); },
            [](const cmd::PdfText& c) { return run_pdf_text(c); },
        },
        *cli.command);
}

}  // namespace sorvik::cli
