// The Speakers tab's "Same person as…" menu: moves every line of one speaker to another by
// queuing a MergeSpeakers edit (applied, with its undo entry, after the frame).
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/meetings/requests.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

struct MergeRow {
    bool allowed = false;  // not recording, not busy
    const std::vector<std::pair<std::string, std::string>>& speakers;  // label, display name
    std::string label;
    std::string name;
};

// Nothing unless allowed and the meeting has at least two speakers.
void same_person_button(widgets::Gui& g, const MergeRow& row, const theme::Palette& colours, PageRequests& requests);
// The heading and one entry per other speaker; a choice queues the merge and closes the menu.
void move_lines_menu(widgets::Gui& g, const MergeRow& row, const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
