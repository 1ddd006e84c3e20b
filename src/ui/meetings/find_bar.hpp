// The meeting page's find bar: the find field with its hit counter, Previous/Next (Enter,
// Shift+Enter), Close and the Replace toggle; and the replace row whose "Replace all ({n})"
// queues one undoable ReplaceEverywhere edit.
//
// A replacement that removes the found text (an empty replacement) or replaces a query of fewer
// than two characters (which is part of many words) is not queued at once: the page asks first.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The wrap-around steps of Previous and Next; nothing with no hits.
void step_hit(FindState& find, bool forward);
// "" for a blank query, "No matches", or "2 / 7".
std::string hit_counter(const FindState& find);
// Whether the replacement must be confirmed first: it is empty, or the query has fewer than two
// characters.
bool replace_needs_confirm(const ReplaceEverywhere& edit);

void find_bar(widgets::Gui& g, FindState& find, bool replacing_allowed, const theme::Palette& colours);
void replace_bar(widgets::Gui& g, FindState& find, const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
