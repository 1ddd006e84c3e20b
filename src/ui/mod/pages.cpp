/*
 * Gives pages and meeting tabs their display names, translated on each call.
 */
#include "ui/mod/pages.hpp"

#include "i18n/i18n.hpp"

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
    // Reached only by a value without a case above, which then reads as Meetings; having no
    // default label lets compilers warn about an enumerator left out.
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
    // Same fallback as in page_name, here to Notes.
    return i18n::tr("Notes");
}

void onboarding_page(App&, w::Gui&) {}

}  // namespace sorvik::ui
