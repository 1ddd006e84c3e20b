// The General tab: the user's name, the interface language, start at login and notifications.
#include "i18n/i18n.hpp"
#include "ui/settings/settings.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

namespace {

// Draws the tab's two cards and reports through one flag whether the settings should be written at
// once. general_tab owns that flag and hands it by reference to both card bodies. The name field
// passes it to settle, which raises it when focus leaves after an edit, while a language or
// notification change raises it directly. Start at login stays out of it: it acts through the
// callbacks in the context and puts a failure into the outgoing messages.
void general_name(w::Gui& g, SettingsContext& ctx, bool& now) {
    settings_row(g, i18n::tr("Your name"), i18n::tr("Labels your voice in transcripts"), "user-name-row", [&] {
        const w::Response r = w::text_field(g, "user-name", ctx.config.user_name, {.width = 260});
        settle(g, ctx.state, r, now);
    });
}

void general_language_and_start(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, bool& now) {
    settings_row(g, i18n::tr("Language"), std::nullopt, "ui-lang-row", [&] {
        const std::string& value = ctx.config.ui_language;
        const std::vector<Choice<std::string>> choices = language_choices();
        w::combo(g, "ui-lang", language_closed_text(value), [&] {
            for (std::size_t i = 0; i < choices.size(); ++i)
                // Choosing an entry counts as a change even when it was chosen already.
                if (w::selectable(g, choices[i].shown, choices[i].value == value, "ui-lang/" + std::to_string(i)).clicked) {
                    ctx.config.ui_language = choices[i].value;
                    now = true;
                }
        });
    });
    w::add_space(g, 8);
    SettingsState& state = ctx.state;
    // The value 2 means the state is still to be asked for. The answer is kept as 0 or 1, so
    // is_enabled is not called again on every frame.
    if (state.last_autostart == 2 && ctx.start_at_login.is_enabled)
        state.last_autostart = ctx.start_at_login.is_enabled() ? 1 : 0;
    bool on = state.last_autostart == 1;
    if (w::setting_row(g, i18n::tr("Start Sorvik when I log in"), on, "start-at-login")) {
        const auto& change = on ? ctx.start_at_login.enable : ctx.start_at_login.disable;
        const Status done = change ? change() : Status{};
        if (done) {
            // The kept state follows only a successful change, so after a failure the next frame
            // draws the switch from the old value again.
            state.last_autostart = on ? 1 : 0;
        } else {
            out.messages.push_back({done.error().full(), true});
        }
    }
    if (w::setting_row(g, i18n::tr("Notify me when recording starts and when notes are ready"),
                       ctx.config.recording.notify, "notify"))
        now = true;
    w::add_space(g, 4);
}

}  // namespace

bool general_tab(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    bool now = false;
    section_card(g, "\uE4C2", i18n::tr("You"), [&] { general_name(g, ctx, now); });
    section_card(g, "\uE5DA", i18n::tr("App"), [&] { general_language_and_start(g, ctx, out, now); });
    return now;
}

}  // namespace sorvik::ui::settings
