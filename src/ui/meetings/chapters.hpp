// The chapter list: the chapters of the meeting's notes as clickable rows (start time and
// title, the summary as hover text), ordered by start, the chapter being played highlighted and,
// when following playback, scrolled into the middle once each time the current chapter changes.
//
// Thread-safety: the window thread, inside a frame (chapter_order: any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The chapters' positions ordered by start (stable: equal starts keep their order).
std::vector<std::size_t> chapter_order(std::span<const model::Chapter> chapters);

// The chapter being played: the one with the greatest start not later than `position` + 0.5 s
// (the later in stored order on a tie); none before the first chapter or when `position` is
// below 0 (the player does not hold this meeting).
std::optional<std::size_t> current_chapter(std::span<const model::Chapter> chapters, double position);

// Draws the rows; the chapter chosen in this frame, by its position in the analysis.
std::optional<std::size_t> chapter_list(widgets::Gui& g, MeetingView& view, std::optional<std::size_t> current_chapter,
                                        bool follow);

// ---- The chapters side panel of the Transcript tab -------------------------------------------------

inline constexpr float kChaptersWidth = 270;
inline constexpr float kChaptersMinWidth = 190;
inline constexpr float kChaptersMaxWidth = 460;

// Whether the page shows the panel: on the Transcript tab (1), with the window's flag on, in the
// wide layout, with a transcript and at least one chapter loaded.
bool chapters_panel_shown(std::uint8_t tab, bool show_chapters, bool wide, const MeetingView& view);


// The panel's content: the header row, 4 points of space and the chapter list in a scroll area
// of the meeting's own (`follow`: scroll to the current chapter when it changes). The chapter
// chosen in this frame, by its position in the analysis.
std::optional<std::size_t> chapters_panel(widgets::Gui& g, bool& show_chapters, std::string_view meeting_id,
                                          MeetingView& view, std::optional<std::size_t> current_chapter,
                                          bool follow);

}  // namespace sorvik::ui::meetings
