#include "ui/app/app.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/events.hpp"
#include "ui/app/frame.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/icons.hpp"
#include "ui/widgets/glyphs.hpp"

namespace sorvik::ui::app {

namespace fs = std::filesystem;

std::unique_ptr<App> create_app(AppParts parts) {
    auto app = std::make_unique<App>();
    widgets::Gui& gui = parts.gui;
    // 1. What the window was given, and its clock.
    app->clock = gui.clock();
    app->repaint = gui.repaint();
    app->services = std::move(parts.services);
    app->request = std::move(parts.request);
    app->daemon_slot = std::move(parts.daemon_slot);
    app->adapter = std::move(parts.adapter);
    const Instant now = app->now();

    // 2-3. The toolkit came with the window's style sizes and visual sets and the fonts of the
    // interface language in use; the frame follows later changes of the language.
    const auto language = static_cast<std::uint8_t>(i18n::current_ui_language());
    app->fonts_language = language <= 4 ? language : 0;
    // The built-in document formats' names are the program's own texts too (some hold Japanese).
    for (const config::NoteTemplate& format : templates::builtin_templates()) widgets::note_program_text(gui, format.name);

    // 5. Settings: the defaults when "config.toml" cannot be read, and then never saved over it.
    if (auto loaded = config::load()) {
        app->config = std::move(*loaded);
    } else {
        app->config = config::default_config();
        app->config_fallback = true;
    }

    // 6. Textures: the program's logo. There is no maker's mark picture in this build.
    const theme::Image logo = theme::render_app_icon(64);
    app->logo = gui.textures().load(logo.width, logo.height, logo.rgba, true);

    // 7. The tray, when the desktop has one.
    if (app->services.tray) app->service.tray = tray::build_tray(*app->services.tray, app->repaint);

    // 8. The rest of the initial state.
    app->visible = !app->request.hidden;
    app->service.last_state_read = now - std::chrono::seconds(60);
    app->last_list_reload = now - std::chrono::seconds(60);
    app->recorder.level_sampled_at = now;
    app->updates.next_auto_check = now + updates::kFirstCheckDelay;
    if (auto control = daemon_files::read_json_control(paths::daemon_control_file()))
        app->service.control_nonce = control->nonce;
    std::error_code ec;
    if (const auto time = fs::last_write_time(config::path(), ec); !ec) app->config_mtime = time;
    if (!app->config.onboarded) app->onboarding = OnboardingState{};
    if (parts.audio) {
        app->playback.audio = std::move(parts.audio);
        app->playback.player = std::make_unique<player::Player>(*app->playback.audio, app->clock);
    }

    // 9. A window that starts shown takes the keyboard focus.
    if (app->visible) gui.viewport().focus();

    // 10-13. The lists and what the launch asked for.
    reload_lists(*app);
    if (app->request.meeting && !app->request.meeting->empty())
        open_meeting_by_ref(*app, *app->request.meeting);
    else if (!app->meetings.empty())
        open_meeting(*app, app->meetings.front().dir);
    if (app->request.tab) apply_tab_argument(*app, *app->request.tab);
    if (app->request.find && !base::trim_unicode_space(*app->request.find).empty())
        open_find_at_text(*app, *app->request.find);

    // 14. The notice after an update; a first start records the version silently.
    if (app->config.seen_version != updates::kInstalledVersion) {
        const bool first = app->config.seen_version.empty();
        app->config.seen_version = std::string(updates::kInstalledVersion);
        save_settings(*app);
        if (!first || app->config.onboarded)
            toast(*app, i18n::tr_args("Sorvik was updated to {version}. See what's new in Settings → Updates.",
                                      {{"version", updates::kInstalledVersion}}));
    }
    return app;
}

void frame(App& app, widgets::Gui& gui) {
    handle_background_events(app, gui);
    update_main_window(app, gui);
}

}  // namespace sorvik::ui::app
