#include "ui/app/left_panel.hpp"

#include <algorithm>
#include <map>

#include "activity/activity.hpp"
#include "daemon_files/files.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "recorder/recorder.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/events.hpp"
#include "ui/app/pages.hpp"
#include "ui/app/project_list.hpp"
#include "ui/app/recorder_panel.hpp"
#include "ui/app/recorder_view.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/widget_geometry.hpp"
#include "ui/updates/updates.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
using theme::Family;
using theme::FontKey;
using theme::FontStyle;

namespace {

std::string glyph(char32_t code) { return theme::glyph(code); }

// The window's writes to the control file drop their errors: the recorder's next published
// state shows what happened.
void send_recorder_command(std::string_view command) { (void)daemon_files::send_command(command); }

void compact_recorder_button(w::Gui& g, const RecorderStateView& view) {
    const theme::Palette& p = theme::palette(g.dark());
    const w::ButtonStyle style{.id = "recorder-compact", .min_size = {44, 36}, .text_size = 20,
                               .text_color = view.live ? p.danger : p.weak_text, .hint = view.text};
    if (w::button(g, glyph(view.live ? theme::icon::kStop : theme::icon::kRecord), style).clicked)
        send_recorder_command(view.live ? "stop" : "start");
}

void apply_recorder_requests(App& app, bool& expanded, const RecorderPanelRequests& asked) {
    if (asked.toggle_details) expanded = !expanded;
    if (asked.command) send_recorder_command(*asked.command);
    if (asked.enable_auto_record) {
        app.config.recording.enabled = true;
        save_settings(app);
    }
    if (asked.paused) (void)daemon_files::set_paused(*asked.paused);
    if (asked.start_onboarding) app.onboarding = OnboardingState{};
}

void recorder_block(App& app, w::Gui& g, bool compact) {
    const theme::Palette& p = theme::palette(g.dark());
    const RecorderStateView view = recorder_state_view(app.service.state, app.config.onboarded, p);
    if (compact) {
        compact_recorder_button(g, view);
        return;
    }
    const std::optional<daemon_files::DaemonState>& state = app.service.state;
    const bool paused = current_control(app).paused;
    bool& expanded = g.flag("recorder-expanded", true);
    float mic = 0, system = 0;
    if (view.live) {
        std::tie(mic, system) = live_peaks(state);
        sample_levels(app.recorder.level_history, app.recorder.level_sampled_at, app.now(), mic, system);
        // A hidden window shows no meters: its frames keep the between-frame pace.
        if (app.visible) g.repaint_after(kLevelSampleInterval);
    } else {
        app.recorder.level_history.clear();
    }
    static const std::vector<std::string> kNoApps;
    static const std::optional<std::string> kNone;
    const float content_width = std::max(0.0f, w::available_width(g) - 20);
    const RecorderPanelInputs inputs{
        .width = content_width,
        .details_shown = expanded,
        .onboarded = app.config.onboarded,
        .auto_record = app.config.recording.enabled,
        .paused = paused,
        .state = state ? std::string_view(state->state) : std::string_view(),
        .apps = state ? &state->apps : &kNoApps,
        .mic = state ? &state->mic : &kNone,
        .system = state ? &state->system : &kNone,
        .last_error = state ? &state->last_error : &kNone,
        .state_view = view,
        .elapsed_secs = state ? recorder_elapsed_secs(*state, std::chrono::system_clock::now()) : 0.0,
        .processing = processing_count(state, activity::list().size()),
        .mic_peak = mic,
        .system_peak = system,
        .history = &app.recorder.level_history,
    };
    const RecorderFrameColors colours = recorder_frame_colors(view.live, p);
    RecorderPanelRequests asked;
    w::framed(g,
              {.id = "recorder", .fill = colours.fill, .border = colours.border, .border_width = 1, .rounding = 12,
               .padding = {10, 7}, .content_width = content_width},
              [&] { asked = recorder_panel(g, inputs); });
    apply_recorder_requests(app, expanded, asked);
}

void update_banner(App& app, w::Gui& g, bool compact) {
    if (!app.updates.check || !app.updates.check->available) return;
    const theme::Palette& p = theme::palette(g.dark());
    const std::string& version = app.updates.check->available->version;
    const std::string text = compact ? glyph(theme::icon::kArrowCircleUp)
                                     : theme::icon_label(glyph(theme::icon::kArrowCircleUp),
                                                         i18n::tr_args("Update to {version}", {{"version", version}}));
    const w::ButtonStyle style{.id = "update-banner", .min_size = {w::available_width(g), 30}, .text_color = p.primary,
                               .fill = p.primary_tint,
                               .hint = i18n::tr_args("Sorvik {version} is available: see what's new", {{"version", version}}),
                               .rounding = 8};
    if (w::button(g, text, style).clicked) {
        app.page = Page::Settings;
        app.open_updates = true;
    }
    w::space(g, 8);
}

theme::NavColors nav_colors(const theme::Palette& p) {
    return {.selected_background = p.card_alt, .selected_text = p.text, .normal_text = p.weak_text,
            .selected_icon = p.primary, .badge = p.warning};
}

void projects_header(App& app, w::Gui& g) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string title(i18n::tr("Projects"));
    const std::string plus = glyph(theme::icon::kPlus);
    const w::TextStyle title_style{.color = p.faint_text, .size = w::kSmallSize, .strong = true};
    const w::ButtonStyle plus_style{.id = "new-project", .frameless = true, .text_size = 13, .text_color = p.weak_text,
                                    .hint = std::string(i18n::tr("New project"))};
    const float width = w::available_width(g);
    w::horizontal(g, [&] {
        w::space(g, 8);
        w::label(g, title, title_style);
        const float used = 8 + w::text_size(g, title, title_style).x + w::button_size(g, plus, plus_style).x;
        w::space(g, std::max(0.0f, width - used));
        if (w::button(g, plus, plus_style).clicked) {
            app.page = Page::Projects;
            app.projects_page.form.reset();
            app.projects_page.new_project = true;
        }
    });
}

void projects_section(App& app, w::Gui& g) {
    const std::vector<ProjectRow> rows = project_rows(app.projects);
    const std::map<std::string, std::size_t> counts = meeting_counts(app.meetings);
    std::vector<w::Rect> row_rects;
    ProjectListRequests asked;
    const ProjectListView view{.meetings_page = app.page == Page::Meetings, .filter = &app.meeting_list.project_filter,
                               .drag = app.projects_page.drag, .counts = &counts, .filing = app.config.active_project};
    w::scroll_area(g, "side-projects", std::max(0.0f, w::available_height(g) - 150),
                   [&] { asked = sidebar_project_list(g, rows, view, row_rects); });
    if (asked.drag) app.projects_page.drag = asked.drag;
    if (asked.show) {
        app.page = Page::Meetings;
        app.meeting_list.project_filter = asked.show;
    }
    finish_project_drag(app, g, rows, row_rects);
    if (asked.action) apply_project_action(app, *asked.action, rows);
}

// "Settings" above "Send feedback", the last one on the panel's bottom edge.
void bottom_rows(App& app, w::Gui& g, bool compact, const theme::NavColors& colours) {
    constexpr float kRowGap = 2 + 6;  // the row's own space after it and the layout's spacing
    w::add_space(g, std::max(0.0f, w::available_height(g) - 2 * theme::kNavRowHeight - kRowGap));
    const auto problems = static_cast<unsigned long long>(std::count_if(
        app.setup.checks.begin(), app.setup.checks.end(),
        [](const health::HealthCheck& c) { return c.level == health::HealthLevel::Problem; }));
    const bool settings = app.page == Page::Setup || app.page == Page::Ai || app.page == Page::Settings;
    if (w::nav_item(g, colours, compact, glyph(theme::icon::kGear), i18n::tr("Settings"), settings, true, problems))
        app.page = Page::Settings;
    if (w::nav_item(g, colours, compact, glyph(theme::icon::kChatCenteredDots), i18n::tr("Send feedback"), false, false,
                    0))
        app.feedback.open_requested = true;
}

}  // namespace

RecorderFrameColors recorder_frame_colors(bool live, const theme::Palette& colours) {
    if (!live) return {colours.card, colours.border};
    return {theme::scaled(colours.danger_tint, 0.6f), theme::scaled(colours.danger, 0.45f)};
}

std::pair<float, float> live_peaks(const std::optional<daemon_files::DaemonState>& state) {
    const recorder::LevelMeters meters = recorder::level_meters();
    if (meters.mic) return {*meters.mic, meters.system.value_or(0.0f)};
    if (!state) return {0.0f, 0.0f};
    return {state->mic_peak, state->system_peak};
}

std::size_t processing_count(const std::optional<daemon_files::DaemonState>& state, std::size_t activities) {
    return std::max(activities, state ? state->processing.size() : std::size_t{0});
}

void product_mark_row(App& app, w::Gui& g, bool compact) {
    const theme::Palette& p = theme::palette(g.dark());
    w::horizontal(g, [&] {
        if (app.logo) w::image(g, app.logo, {30, 30}, "logo");
        if (compact) return;
        const FontKey name_key{Family::Proportional, FontStyle::Bold, 18};
        const FontKey version_key{Family::Proportional, FontStyle::Regular, w::kBodySize};
        const FontKey credit_key{Family::Proportional, FontStyle::Regular, 11};
        const std::string name = "Sorvik";
        const std::string version = "v" + std::string(updates::kInstalledVersion);
        const std::string credit(i18n::tr("Made by the Sorvik team"));
        const w::Vec2 name_size = w::painted_size(g, name, name_key);
        const w::Vec2 version_size = w::painted_size(g, version, version_key);
        const w::Vec2 credit_size = w::painted_size(g, credit, credit_key);
        const float gap = 6;
        w::framed(g, {.id = "product-name"}, [&] {
            // The two lines sit directly on each other.
            const w::Response line = w::hotspot(g, "product-name/line", {name_size.x + gap + version_size.x, name_size.y}, false);
            const float middle = line.rect.centre().y;
            w::paint_text(g, name, name_key, p.text, {line.rect.x, middle});
            const float version_x = line.rect.x + name_size.x + gap;
            w::paint_text(g, version, version_key, p.faint_text, {version_x, middle});
            w::log_item(g, w::Item{.kind = w::Kind::Label, .id = name, .text = name,
                                   .rect = {line.rect.x, line.rect.y, name_size.x, name_size.y}, .color = p.text,
                                   .size = 18, .strong = true});
            const w::Rect version_rect{version_x, middle - version_size.y / 2, version_size.x, version_size.y};
            w::log_item(g, w::Item{.kind = w::Kind::Label, .id = version, .text = version, .rect = version_rect,
                                   .color = p.faint_text});
            if (const auto at = w::pointer_position(g); line.hovered && at && version_rect.contains(*at))
                w::hover_text(g, "Sorvik " + std::string(updates::kInstalledVersion));
            w::space(g, 0);
            w::horizontal(
                g,
                [&] {
                    const w::Response link = w::hotspot(g, "maker-credit", credit_size, true);
                    w::paint_text(g, credit, credit_key, p.faint_text, {link.rect.x, link.rect.centre().y});
                    w::log_item(g, w::Item{.kind = w::Kind::Label, .id = "maker-credit", .text = credit,
                                           .rect = link.rect, .color = p.faint_text, .size = 11,
                                           .hovered = link.hovered, .clicked = link.clicked});
                    w::pointer_hand(g);
                    w::hover_text(g, i18n::tr_args("Made by the Sorvik team · {site}", {{"site", "sorvik.invalid"}}));
                    bool clicked = link.clicked;
                    if (app.maker_mark && *app.maker_mark) {
                        clicked = w::image(g, *app.maker_mark, {11, 11}, "maker-mark").clicked || clicked;
                        w::pointer_hand(g);
                    }
                    // A link that cannot be opened is not reported.
                    if (clicked && app.services.opener) (void)app.services.opener->open_link(kMakerWebsite);
                },
                4);
        });
    });
}

void main_left_panel(App& app, w::Gui& g) {
    const theme::Palette& p = theme::palette(g.dark());
    const bool compact = app.narrow;
    const theme::NavColors colours = nav_colors(p);
    product_mark_row(app, g, compact);
    w::space(g, 12);
    recorder_block(app, g, compact);
    w::space(g, 14);
    update_banner(app, g, compact);
    if (w::nav_item(g, colours, compact, glyph(theme::icon::kChatCircleText), i18n::tr("All meetings"),
                    app.page == Page::Meetings && !app.meeting_list.project_filter, false, 0)) {
        app.page = Page::Meetings;
        app.meeting_list.project_filter.reset();
    }
    if (w::nav_item(g, colours, compact, glyph(theme::icon::kFolders), i18n::tr("Projects"), app.page == Page::Projects,
                    false, 0)) {
        app.page = Page::Projects;
        app.projects_page.form.reset();
    }
    if (!compact) {
        w::space(g, 10);
        projects_header(app, g);
        projects_section(app, g);
    }
    bottom_rows(app, g, compact, colours);
}

}  // namespace sorvik::ui::app
