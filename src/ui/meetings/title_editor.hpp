// The meeting's title in the page header: a heading that a click (or the window's "Rename")
// turns into a text field; leaving the field asks to store a changed title, as typed, with the
// Markdown files rendered again (requests.writes).
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// `start_renaming`: the window's flag, cleared here when it opens the field. With a `width`
// above 0 the heading and the field stay within it (a longer title is cut with "…"; its hover
// text holds the whole title).
void title_editor(widgets::Gui& g, MeetingView& view, bool& start_renaming, PageRequests& requests, float width = 0);
// The width the heading takes with the whole title.
float title_heading_width(widgets::Gui& g, const MeetingView& view);

}  // namespace sorvik::ui::meetings
