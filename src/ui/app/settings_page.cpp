// The Settings page in the window: which tab the requests and pages open, Ctrl+1…8, and what the
// page asks for after drawing (messages, writing the settings).
#include "ui/app/central.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/pages.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

// The tab is settled before anything is drawn, and a later step overrides an earlier one: first
// the formats request, then the updates request, then the page, then Ctrl+digit. What the page and
// its bodies ask for is carried out after drawing.
void settings_central(App& app, w::Gui& gui) {
    using settings::SettingsTab;
    if (app.settings.open_formats) {
        app.settings.open_formats = false;
        app.settings.tab = static_cast<std::uint8_t>(SettingsTab::Documents);
    }
    if (app.open_updates) app.settings.tab = static_cast<std::uint8_t>(SettingsTab::About);
    // Setup and Ai serve as ways into a tab of this page. The page is then set to Settings, so the
    // mapping runs once; if it stayed at Setup, every frame would force the Permissions tab and
    // the user could not leave it.
    if (app.page == Page::Setup) app.settings.tab = static_cast<std::uint8_t>(SettingsTab::Permissions);
    if (app.page == Page::Ai) app.settings.tab = static_cast<std::uint8_t>(SettingsTab::AiNotes);
    app.page = Page::Settings;
    constexpr w::Key kDigits[] = {w::Key::Digit1, w::Key::Digit2, w::Key::Digit3, w::Key::Digit4,
                                  w::Key::Digit5, w::Key::Digit6, w::Key::Digit7, w::Key::Digit8};
    // The position in kDigits is the tab's value, so Ctrl+3 gives tab 2. The loop does not stop at
    // a hit: with two digits in one frame the higher one wins.
    for (std::size_t i = 0; i < std::size(kDigits); ++i)
        if (gui.take_shortcut(kDigits[i], {.ctrl = true})) app.settings.tab = static_cast<std::uint8_t>(i);

    const w::Body about = [&] { about_tab(app, gui); };
    // Declared outside the body because the body runs, if at all, inside settings_page. It stays
    // empty when the permissions part is not drawn, and the handling below then does nothing.
    setup::SetupRequests checks_asked;
    const w::Body permissions = [&] { checks_asked = setup::setup_page_part(gui, app.setup, app.visible && gui.window_focused()); };
    // The context holds the addresses of the two local bodies, so it must not be used after this
    // function returns.
    settings::SettingsContext ctx{.config = app.config,
                                  .tab = app.settings.tab,
                                  .checks = app.setup.checks,
                                  .state = app.settings.state,
                                  .ai = app.ai,
                                  .start_at_login = app.settings.start_at_login,
                                  .about_body = &about,
                                  .permissions_body = &permissions,
                                  .clipboard = app.services.clipboard,
                                  .dialogs = app.services.dialogs,
                                  .opener = app.services.opener,
                                  .example_request = example_document_request(),
                                  .meeting = app.meeting_page.meeting ? &app.meeting_page.meeting->entry : nullptr,
                                  .projects = app.projects};
    settings::SettingsRequests asked = settings::settings_page(gui, ctx);
    // The About tab was drawn: the request that opened it is answered.
    if (app.settings.tab == static_cast<std::uint8_t>(SettingsTab::About)) app.open_updates = false;
    for (ai::DownloadNotice& message : asked.messages) {
        if (message.error) {
            toast_error(app, std::move(message.text));
        } else {
            toast(app, std::move(message.text));
        }
    }
    // Deleting is only put up for confirmation here. There is one `confirm` slot, so of several
    // requests in a frame the last assignment below stays.
    if (asked.delete_format) {
        const settings::SettingsRequests::DeleteFormat& d = *asked.delete_format;
        app.confirm = DeleteFormat{d.index, d.id, d.name};
    }
    for (setup::SetupMessage& message : checks_asked.messages) {
        if (message.error) {
            toast_error(app, std::move(message.text));
        } else {
            toast(app, std::move(message.text));
        }
    }
    // The next run of this function turns this page into the AI notes tab.
    if (checks_asked.open_ai_settings) app.page = Page::Ai;
    if (asked.delete_meeting) app.confirm = DeleteMeeting{*asked.delete_meeting};
    if (asked.remove_audio) app.confirm = RemoveAudio{*asked.remove_audio};
    if (asked.meetings_changed) reload_lists(app);
    if (asked.save) save_settings(app);
}

}  // namespace sorvik::ui::app
