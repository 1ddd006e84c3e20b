// The body of the meeting tab the window has selected, other than Notes (which the notes view
// draws): Transcript, Speakers, Context & files or Details. Bodies set requests of the page;
// the few that act at once say so in their headers.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/transcript_tab.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

struct TabBodyInput {
    std::uint8_t tab = 1;   // transcript 1, speakers 2, context & files 3, details 4
    MeetingView* view = nullptr;  // none: nothing is drawn
    const std::vector<model::Project>& projects;
    TranscriptInput playback;
};

void meeting_tabs_body(widgets::Gui& g, const TabBodyInput& input, const theme::Palette& colours,
                       PageRequests& requests);

}  // namespace sorvik::ui::meetings
