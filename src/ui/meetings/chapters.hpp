// The chapter list: the chapters of the meeting's notes as clickable rows (start time and
// title, the summary as hover text), ordered by start, the chapter being played highlighted and,
// when following playback, scrolled into the middle once each time the current chapter changes.
//
// Thread-safety: the window thread, inside a frame (chapter_order: any thread).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "model/model.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The chapters' positions ordered by start (stable: equal starts keep their order).
std::vector<std::size_t> chapter_order(std::span<const model::Chapter> chapters);

// Draws the rows; the chapter chosen in this frame, by its position in the analysis.
std::optional<std::size_t> chapter_list(widgets::Gui& g, MeetingView& view, std::optional<std::size_t> current_chapter,
                                        bool follow);

}  // namespace sorvik::ui::meetings
