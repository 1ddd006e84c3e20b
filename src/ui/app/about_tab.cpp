// The settings' About tab: the About card (the program, its links, feedback and the first-time
// setup again) and the Updates card.
#include "activity/activity.hpp"
#include "i18n/i18n.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/left_panel.hpp"
#include "ui/app/pages.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/updates/section.hpp"
#include "ui/widgets/shared.hpp"
#include "update/update.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

namespace {

constexpr std::string_view kMakerHost = "sorvik.invalid";
constexpr char32_t kAboutGlyph = 0xE2CE, kGlobeGlyph = 0xE288, kPageGlyph = 0xE5DE;

// Without an opener the link buttons are still drawn, but a click does nothing.
void open_link(App& app, std::string_view url) {
    if (app.services.opener) (void)app.services.opener->open_link(url);  // a failure is not reported
}

// Draws the card's content top to bottom and acts on clicks in the same pass. The palette is
// looked up on each call, so the weak text follows a switch between dark and light.
void about_card(App& app, w::Gui& g) {
    const theme::Palette& p = theme::palette(g.dark());
    w::add_space(g, 12);
    w::horizontal(g, [&] {
        // The logo is optional; without it the two text lines are drawn alone.
        if (app.logo) w::image(g, app.logo, {40, 40}, "about-icon");
        w::framed(g, {.id = "about-lines"}, [&] {
            w::label(g, "Sorvik " + std::string(update::kCurrentVersion), {.strong = true});
            w::label(g, i18n::tr("Made by the Sorvik team"), {.color = p.weak_text});
        });
    });
    w::add_space(g, 4);
    w::horizontal(g, [&] {
        // The host name is only the button's text; the address opened is a separate constant, so a
        // change to one needs the other checked.
        if (w::icon_button(g, theme::glyph(kGlobeGlyph), kMakerHost, {.id = "about-maker"}).clicked)
            open_link(app, kMakerWebsite);
        // The label changes with the interface language, while the id is fixed and does not depend
        // on it.
        if (w::icon_button(g, theme::glyph(kPageGlyph), i18n::tr("Sorvik's website"), {.id = "about-site"}).clicked)
            open_link(app, kProgramPage);
        if (w::icon_button(g, theme::glyph(theme::icon::kChatCenteredDots), i18n::tr("Send feedback"),
                           {.id = "about-feedback"})
                .clicked)
            feedback::open_feedback(app.feedback, g, app.now());
    });
    w::add_space(g, 12);
    w::separator(g);
    w::add_space(g, 12);
    // Starts over from the first card; nothing is written until its "Finish".
    if (w::button(g, i18n::tr("Run the first-time setup again"), {.id = "about-onboarding"}).clicked)
        app.onboarding = OnboardingState{};
    w::add_space(g, 12);
}

}  // namespace

void about_tab(App& app, w::Gui& g) {
    settings::section_card(g, theme::glyph(kAboutGlyph), i18n::tr("About"), [&] { about_card(app, g); });
    settings::section_card(g, theme::glyph(theme::icon::kArrowCircleUp), i18n::tr("Updates"), [&] {
        w::add_space(g, 12);
        // Cleared whenever this body runs, so a flag raised elsewhere does not outlast the drawing
        // of the card.
        app.open_updates = false;
        // The section gets the recorder and job states as they are in this frame: with no meeting
        // job and one listed activity it is passed false and true. The recorder state is empty
        // while the service has none. Model downloads are not registered as activities, so they do
        // not count here. Settings are saved only in a frame where the section returns true.
        if (updates::updates_section(
                g, app.updates,
                {.repaint = app.repaint, .check_updates = app.config.check_updates,
                 .recorder_state = app.service.state ? std::optional(app.service.state->state) : std::nullopt,
                 .meeting_jobs_running = !app.meeting_jobs.empty(), .activities_running = !activity::list().empty(),
                 .opener = app.services.opener, .program_page = kProgramPage}))
            save_settings(app);
        w::add_space(g, 12);
    });
}

}  // namespace sorvik::ui::app
