// The chapter list's surroundings: the menu that holds it on a narrow page, the header row of the
// panel beside the transcript with its hide button, and the row
// of the meeting page's error banner (its first line and a dismiss button).
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The body of the chapter menu: 300 points wide, the list scrolling past 420 points. A click
// leaves the chapter's index (in stored order) in `pick` and closes the menu.
void chapters_menu_body(widgets::Gui& g, std::optional<std::size_t>& pick, MeetingView& view,
                        std::optional<std::size_t> current);

// The first row of the chapter panel: its title and the button that hides it.
void chapter_panel_header(widgets::Gui& g, bool& show_chapters);
void hide_chapters_button(widgets::Gui& g, bool& show_chapters);

// The first 800 characters of the error, for its hover text.
std::string error_hover(std::string_view error);

// The row of the error banner: the warning icon, the first line of the error and the dismiss
// button at the right edge, which sets `dismiss`.
void error_banner_row(widgets::Gui& g, bool& dismiss, widgets::Color red, std::string_view error,
                      widgets::Color text);
void dismiss_error_button(widgets::Gui& g, bool& dismiss);
void first_line_label(widgets::Gui& g, std::string_view error, widgets::Color text);

}  // namespace sorvik::ui::meetings
