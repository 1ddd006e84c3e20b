#include "ui/app/pages.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "activity/activity.hpp"
#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "ui/md/md.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/left_panel.hpp"
#include "ui/app/meeting_list.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"
#include "util/local_time.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

namespace {
// The meeting list's column beside the open meeting.
}  // namespace

std::string_view page_name(Page page) {
    switch (page) {
        case Page::Meetings: return i18n::tr("Meetings");
        case Page::Projects: return i18n::tr("Projects");
        case Page::Setup: return i18n::tr("Setup");
        case Page::Ai: return i18n::tr("AI");
        case Page::Settings: return i18n::tr("Settings");
    }
    return i18n::tr("Meetings");
}

std::string_view tab_name(MeetingTab tab) {
    switch (tab) {
        case MeetingTab::Notes: return i18n::tr("Notes");
        case MeetingTab::Transcript: return i18n::tr("Transcript");
        case MeetingTab::Speakers: return i18n::tr("Speakers");
        case MeetingTab::ContextFiles: return i18n::tr("Context & files");
        case MeetingTab::Details: return i18n::tr("Details");
    }
    return i18n::tr("Notes");
}

void updates_section(App& app, w::Gui& g) {
    const theme::Palette& p = theme::palette(g.dark());
    app.open_updates = false;
    const std::string language(ui::ui_language_code(i18n::current_ui_language()));
    updates::UpdatesState& state = app.updates;
    updates::installed_header(g, [&] {
        if (state.check_job) {
            w::spinner(g, 16, p.weak_text);
        } else if (w::icon_button(g, theme::glyph(theme::icon::kArrowClockwise), i18n::tr("Check for updates"),
                                  {.id = "check-for-updates"})
                       .clicked) {
            updates::spawn_update_check(state, app.repaint, true);
        }
        if (state.check) {
            const model::DateTime& at = state.check->checked_at;
            const auto wall = std::chrono::floor<std::chrono::seconds>(at.instant) + at.offset;
            w::label(g, i18n::tr_args("checked {time}", {{"time", fmt::format("{:%H:%M}", util::wall_fields(wall))}}),
                     {.color = p.faint_text});
        }
    });
    if (updates::auto_check_row(g, app.config.check_updates)) save_settings(app);
    if (state.error_text)
        w::label(g, theme::glyph(theme::icon::kWarningCircle) + "  " + *state.error_text, {.color = p.danger, .wrap = true});
    if (!state.check) return;
    w::add_space(g, 6);
    if (const auto& offer = state.check->available) {
        const auto exe = update::current_exe_path();
        const updates::PanelInputs in{
            .offer = *offer,
            .releases = state.check->new_releases,
            .language = language,
            .downloading = state.install_job.has_value(),
            .download_fraction = state.install_job ? state.install_job->progress().fraction : 0,
            .exe_error = exe ? std::nullopt : std::optional(exe.error().full()),
            .blocker = updates::install_blocker(app.daemon_state ? std::optional(app.daemon_state->state) : std::nullopt,
                                                !app.meeting_jobs.empty(), !activity::list().empty())};
        const updates::PanelRequests asked = updates::update_panel(g, in, [&] {
            w::progress_bar(g, in.download_fraction, {240, 0});
            w::label(g, i18n::tr("Downloading… Sorvik restarts when it is installed."), {.color = p.weak_text});
        });
        if (asked.install) updates::spawn_install(state, app.repaint, *offer);
        if (asked.open_website && app.services.opener) (void)app.services.opener->open_link(kProgramPage);
    } else {
        w::label(g, theme::glyph(theme::icon::kCheckCircle) + "  " + std::string(i18n::tr("You have the newest version.")),
                 {.color = p.success});
    }
    if (const auto& current = state.check->current_release) {
        w::add_space(g, 6);
        updates::installed_notes(g, *current, language, !state.check->available);
    }
}

}  // namespace sorvik::ui::app
