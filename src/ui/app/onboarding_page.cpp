// The onboarding page in the window, and what its "Finish" does: the only place that sets
// `onboarded`, so automatic recording starts only after the user has seen its card.
#include "daemon_files/files.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/pages.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

void finish_onboarding(App& app) {
    if (!app.onboarding) return;
    const OnboardingState done = std::move(*app.onboarding);
    app.onboarding.reset();
    app.config.onboarded = true;
    app.config.recording.enabled = done.record_automatically;
    save_settings(app);
    (void)daemon_files::set_paused(false);  // a failure to clear the pause is not reported
    const settings::StartAtLogin& login = app.settings.start_at_login;
    const Status applied = done.start_at_login ? (login.enable ? login.enable() : Status{})
                                               : (login.disable ? login.disable() : Status{});
    if (!applied) toast_error(app, applied.error().full());
    app.settings.state.last_autostart = 2;  // the General tab reads it again
    app.page = Page::Meetings;
    toast(app, onboarding::finish_message(done.record_automatically));
}

void onboarding_page(App& app, w::Gui& gui) {
    onboarding::OnboardingContext ctx{.config = app.config, .state = *app.onboarding, .ai = app.ai};
    onboarding::OnboardingRequests asked = onboarding::show_page(gui, ctx);
    for (onboarding::OnboardingMessage& m : asked.messages) {
        if (m.error) {
            toast_error(app, std::move(m.text));
        } else {
            toast(app, std::move(m.text));
        }
    }
    if (asked.finish) {
        finish_onboarding(app);  // writes the settings itself
    } else if (asked.save) {
        save_settings(app);
    }
}

}  // namespace sorvik::ui::app
