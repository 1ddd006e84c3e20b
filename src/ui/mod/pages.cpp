#include "ui/mod/pages.hpp"

#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "ui/md/md.hpp"
#include "ui/mod/commands.hpp"
#include "ui/mod/toasts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui {

namespace w = widgets;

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

void central_panel(App& app, w::Gui& gui) {
    if (app.page == Page::Setup || app.page == Page::Ai || app.page == Page::Settings) {
        settings_central(app, gui);
        return;
    }
    const theme::Palette& colours = theme::palette(gui.dark());
    w::space(gui, 16);
    if (app.page == Page::Meetings && app.meeting) {
        w::label(gui, meeting::display_title(app.meeting->entry), {.color = colours.text, .size = 20, .strong = true});
        w::label(gui, tab_name(app.meeting_tab), {.color = colours.weak_text});
        // Until the notes view lands, the Notes tab shows the notes' summary in the Markdown view.
        const auto& analysis = app.meeting->analysis;
        if (app.meeting_tab == MeetingTab::Notes && analysis && !analysis->summary.empty()) {
            w::add_space(gui, 10);
            const md::MarkdownRequests asked = md::markdown_view(gui, analysis->summary, "summary");
            if (asked.seek) play_from(app, *asked.seek);
            if (asked.open_link && app.services.opener)
                if (Status opened = app.services.opener->open_link(*asked.open_link); !opened)
                    toast_error(app, opened.error().full());
        }
        return;
    }
    w::label(gui, page_name(app.page), {.color = colours.text, .size = 20, .strong = true});
}

void onboarding_page(App&, w::Gui&) {}

}  // namespace sorvik::ui
