// The details line of a listed meeting, after its status chips: when it started (in the offset
// it was stored with), how long it is, how much space its folder takes and where it came from,
// joined with " · ". One label, cut with "…" when the row is too narrow.
//
// Thread-safety: the window thread, inside a frame (row_details_text: any thread).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "model/model.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// Start ("%H:%M" in the stored offset), duration, size (when the table has the meeting's id)
// and source (the first app; "Imported" translated), the empty parts left out.
std::string row_details_text(const model::MeetingMeta& meta, const std::map<std::string, std::uint64_t>& sizes);

// Drawn into the current row in at most `width` points (a row's available width does not shrink
// as it fills, so the caller measures what stands before it); a cut line shows the whole as its
// hover text.
void meeting_row_details(widgets::Gui& g, const model::MeetingMeta& meta,
                         const std::map<std::string, std::uint64_t>& sizes, theme::Color colour, float width);

}  // namespace sorvik::ui::meetings
