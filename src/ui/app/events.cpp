#include "ui/app/events.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/toasts.hpp"
#include "util/log.hpp"

namespace sorvik::ui::app {

namespace {

auto updates_log() { return util::log::get("sorvik::ui::updates"); }

}  // namespace

const daemon_files::Control& current_control(App& app) {
    const std::filesystem::path path = paths::daemon_control_file();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        app.service.control = {};
        app.service.control_stamp.reset();
        return app.service.control;
    }
    // The file is replaced whole (a new inode), and a rewrite within the clock's resolution
    // still shows in its inode or size.
    const std::array<std::int64_t, 4> stamp{static_cast<std::int64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                                            static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
    if (app.service.control_stamp == stamp) return app.service.control;
    auto control = daemon_files::read_json_control(path);
    app.service.control = control ? *control : daemon_files::Control{};
    // An unreadable file (caught half-way on a system without atomic renames) is read again.
    app.service.control_stamp = control ? std::optional(stamp) : std::nullopt;
    return app.service.control;
}

namespace {

// Step 4: the result of a check.
void take_check_result(App& app) {
    if (!app.updates.check_job) return;
    auto result = app.updates.check_job->take_result();
    if (!result) return;
    app.updates.check_job.reset();
    if (*result) {
        app.updates.check = std::move(**result);
        return;
    }
    updates_log()->info("update check: {}", result->error().full());
    if (app.updates.manual) app.updates.error_text = result->error().full();
}

void install_failed(App& app, const std::string& reason) {
    app.updates.error_text = reason;
    toast_error(app, fmt::format("{}: {}", i18n::tr("The update could not be installed"), reason));
}

// Step 5: the result of a download, and the hand-over of the installer.
void take_install_result(App& app, widgets::Gui& gui) {
    if (!app.updates.install_job) return;
    auto result = app.updates.install_job->take_result();
    if (!result) return;
    app.updates.install_job.reset();
    if (!*result) return install_failed(app, result->error().full());
    const std::optional<daemon_files::DaemonState>& state = app.service.state;
    const auto blocker = updates::install_blocker(state ? std::optional(state->state) : std::nullopt,
                                                  !app.meeting_jobs.empty(), !activity::list().empty());
    if (blocker) return install_failed(app, *blocker);
    if (auto handed = updates::hand_over(**result, *app.services.launcher); !handed)
        return install_failed(app, handed.error().full());
    updates_log()->info("installing the update; quitting");
    quit(app, gui);
}

// Step 7: a "show" request of a second launch.
void take_show_request(App& app, widgets::Gui& gui) {
    const daemon_files::Control control = current_control(app);
    if (control.nonce == app.service.control_nonce) return;
    app.service.control_nonce = control.nonce;
    if (!control.command) return;
    const auto show = parse_show_command(*control.command);
    if (!show) return;
    if (!show->meeting.empty()) {
        reload_lists(app);
        open_meeting_by_ref(app, show->meeting);
    }
    apply_tab_argument(app, show->tab);
    if (!base::is_blank(show->find)) open_find_at_text(app, show->find);
    show_window(app, gui);
}

// Step 8: tray commands, in arrival order.
void take_tray_commands(App& app, widgets::Gui& gui) {
    if (!app.service.tray) return;
    for (tray::TrayCommand command : tray::take_commands(*app.service.tray)) {
        switch (command) {
            case tray::TrayCommand::Open: show_window(app, gui); break;
            case tray::TrayCommand::RecordNow: (void)daemon_files::send_command("start"); break;
            case tray::TrayCommand::StopRecording: (void)daemon_files::send_command("stop"); break;
            case tray::TrayCommand::TogglePause: {
                auto control = daemon_files::read_json_control(paths::daemon_control_file());
                (void)daemon_files::set_paused(control ? !control->paused : true);
                break;
            }
            case tray::TrayCommand::Quit: quit(app, gui); break;
        }
    }
}

// Step 9: the recorder's state and the tray.
void read_recorder_state(App& app) {
    const Instant now = app.now();
    if (now < app.service.last_state_read || now - app.service.last_state_read <= kStateReadInterval) return;
    auto state = daemon_files::read_json_daemon_state(paths::daemon_state_file());
    app.service.state = state ? std::optional(std::move(*state)) : std::nullopt;
    app.service.last_state_read = now;
    if (!app.service.tray) return;
    const bool paused = current_control(app).paused;
    tray::apply(*app.service.tray, tray::tray_view(app.service.state, paused, app.config.onboarded));
}

}  // namespace

std::optional<ShowRequest> parse_show_command(std::string_view command) {
    if (command.size() < 4 || !command.starts_with("show")) return std::nullopt;
    std::string_view pieces[4];
    std::size_t count = 0;
    std::string_view rest = command;
    while (count < 3) {
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) break;
        pieces[count++] = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    pieces[count++] = rest;
    ShowRequest request;
    if (count > 1) request.meeting = std::string(pieces[1]);
    if (count > 2) request.tab = std::string(pieces[2]);
    if (count > 3) request.find = std::string(pieces[3]);
    return request;
}

bool busy(const std::optional<daemon_files::DaemonState>& state, bool meeting_jobs_running,
          const std::function<bool()>& activities_running) {
    if (state && (state->state == "arming" || state->state == "cooldown" || state->state == "recording")) return true;
    if (meeting_jobs_running) return true;
    return activities_running && activities_running();
}

std::chrono::milliseconds next_frame_delay(bool is_busy, bool visible) {
    return is_busy && visible ? std::chrono::milliseconds(300) : std::chrono::milliseconds(1000);
}

void handle_background_events(App& app, widgets::Gui& gui) {
    // 1. A lost GPU restarts the program (or ends it, when that keeps failing).
    if (gpu::gpu_lost()) gpu::restart_on_working_gpu(gpu::may_restart());
    // 2. One whole frame has been drawn by the second call: the GPU set-up went through.
    if (++app.background_calls == 2) gpu::end_gpu_setup();
    // 3-6. Updates.
    if (app.config.check_updates && app.now() >= app.updates.next_auto_check) {
        app.updates.next_auto_check = app.now() + updates::kCheckInterval;
        updates::spawn_update_check(app.updates, app.repaint, false);
    }
    take_check_result(app);
    take_install_result(app, gui);
    if (app.updates.check_job || app.updates.install_job) gui.repaint_after(std::chrono::milliseconds(250));
    // 7-9.
    take_show_request(app, gui);
    take_tray_commands(app, gui);
    // A window hidden to a tray icon that no panel shows any more (the panel went away) could
    // not be found again: it comes back, minimised to the task bar.
    if (app.service.tray) {
        const bool shown = app.service.tray->icon->shown();
        if (app.service.tray->shown && !shown && !app.visible && !app.quitting) show_minimised(app, gui);
        app.service.tray->shown = shown;
    }
    read_recorder_state(app);
    // 10. Closing the window hides it to the tray (minimises it while no panel shows the tray);
    // recording goes on. Ctrl+Q held while closing quits.
    if (gui.viewport().close_requested() && !app.quitting) {
        if (gui.mods().ctrl && gui.key_down(widgets::Key::Q)) {
            quit(app, gui);
        } else {
            gui.viewport().cancel_close();
            close_window(app, gui);
        }
    }
    // 11. The next frame.
    const bool is_busy = busy(app.service.state, !app.meeting_jobs.empty(), [] { return !activity::list().empty(); });
    gui.repaint_after(next_frame_delay(is_busy, app.visible));
}

}  // namespace sorvik::ui::app
