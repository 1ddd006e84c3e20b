/*
 * Dispatches the selected tab's drawing to the one function that owns it. Without a view nothing
 * is drawn; a number outside 1 to 4, Notes (0) included, falls to the placeholder with an icon and
 * label instead of a body.
 */
#include "ui/meetings/tab_bodies.hpp"

#include "ui/meetings/context_tab.hpp"
#include "ui/meetings/details_tab.hpp"
#include "ui/meetings/speakers_tab.hpp"
#include "ui/meetings/tabs.hpp"

namespace sorvik::ui::meetings {

void meeting_tabs_body(widgets::Gui& g, const TabBodyInput& input, const theme::Palette& colours,
                       PageRequests& requests) {
    if (!input.view) return;
    MeetingView& view = *input.view;
    switch (input.tab) {
        case 1: transcript_tab(g, view, input.playback, colours, requests); break;
        case 2: speakers_tab(g, view, colours, requests); break;
        case 3: context_tab(g, view, input.projects, colours, requests); break;
        case 4: details_tab(g, view, colours, requests); break;
        default: tab_placeholder(g, input.tab, colours); break;
    }
}

}  // namespace sorvik::ui::meetings
