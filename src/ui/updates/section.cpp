/*
 * Draws the updates part of the settings from UpdatesState, top to bottom, and turns clicks into
 * jobs. A click on the check or the install button only fills a job slot in the state and waits
 * for nothing, so the spinner or progress bar that replaces the button shows from the next frame
 * on. Everything below the error line needs a stored check result.
 */
#include "ui/updates/section.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"
#include "util/local_time.hpp"

namespace sorvik::ui::updates {

namespace w = widgets;

bool updates_section(w::Gui& g, UpdatesState& state, const SectionContext& ctx) {
    const theme::Palette& p = theme::palette(g.dark());
    // Kept as a local string because PanelInputs holds only a string_view of it.
    const std::string language(ui::ui_language_code(i18n::current_ui_language()));
    installed_header(g, [&] {
        if (state.check_job) {
            w::spinner(g, 16, p.weak_text);
        } else if (w::icon_button(g, theme::glyph(theme::icon::kArrowClockwise), i18n::tr("Check for updates"),
                                  {.id = "check-for-updates"})
                       .clicked) {
            spawn_update_check(state, ctx.repaint, true);
        }
        if (state.check) {
            const model::DateTime& at = state.check->checked_at;
            // The instant is cut to whole seconds and shifted by the offset stored with it, so
            // 22:30:15 with an offset of five hours shows as 03:30.
            const auto wall = std::chrono::floor<std::chrono::seconds>(at.instant) + at.offset;
            w::label(g, i18n::tr_args("checked {time}", {{"time", fmt::format("{:%H:%M}", util::wall_fields(wall))}}),
                     {.color = p.faint_text});
        }
    });
    const bool changed = auto_check_row(g, ctx.check_updates);
    if (state.error_text)
        w::label(g, theme::glyph(theme::icon::kWarningCircle) + "  " + *state.error_text, {.color = p.danger, .wrap = true});
    if (!state.check) return changed;
    w::add_space(g, 6);
    if (const auto& offer = state.check->available) {
        const auto exe = update::current_exe_path();
        // offer and releases are references into state.check, so the check must stay in place
        // until update_panel has returned.
        const PanelInputs in{
            .offer = *offer,
            .releases = state.check->new_releases,
            .language = language,
            .downloading = state.install_job.has_value(),
            .download_fraction = state.install_job ? state.install_job->progress().fraction : 0,
            .exe_error = exe ? std::nullopt : std::optional(exe.error().full()),
            .blocker = install_blocker(ctx.recorder_state, ctx.meeting_jobs_running, ctx.activities_running)};
        const PanelRequests asked = update_panel(g, in, [&] {
            w::progress_bar(g, in.download_fraction, {240, 0});
            w::label(g, i18n::tr("Downloading… Sorvik restarts when it is installed."), {.color = p.weak_text});
        });
        if (asked.install) spawn_install(state, ctx.repaint, *offer);
        // Without an opener the click on the website link does nothing.
        if (asked.open_website && ctx.opener) (void)ctx.opener->open_link(ctx.program_page);
    } else {
        w::label(g, theme::glyph(theme::icon::kCheckCircle) + "  " + std::string(i18n::tr("You have the newest version.")),
                 {.color = p.success});
    }
    if (const auto& current = state.check->current_release) {
        w::add_space(g, 6);
        installed_notes(g, *current, language, !state.check->available);
    }
    return changed;
}

}  // namespace sorvik::ui::updates
