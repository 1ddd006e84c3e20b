/*
 * Turns the page and tab values into display names, looked up through `i18n::tr` at each call.
 */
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

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a page is added.
std::string_view page_name(Page page) {
    switch (page) {
        case Page::Meetings: return i18n::tr("Meetings");
        case Page::Projects: return i18n::tr("Projects");
        case Page::Setup: return i18n::tr("Setup");
        case Page::Ai: return i18n::tr("AI");
        case Page::Settings: return i18n::tr("Settings");
    }
    // Reached only by a value outside the listed cases, such as one cast from a number; it gets a
    // usable name instead of running off the end.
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
    // The same fallback as for pages, with the notes tab's name.
    return i18n::tr("Notes");
}

}  // namespace sorvik::ui::app
