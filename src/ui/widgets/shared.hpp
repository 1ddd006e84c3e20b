// The small widgets every page of the window shares, in the window's look: weak label, status
// chip, icon, large, danger and primary buttons, toggle switch and switch row, colour dot,
// navigation row, row label, empty state and section heading, and the input-method flag. Their
// geometry and colours are the plain values of ui/theme/widget_geometry.hpp; here they are drawn.
//
// Texts are drawn as given: callers translate them first. Each widget reads the appearance
// (Gui::dark) once and uses that shade of every palette colour.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <optional>
#include <string_view>

#include "ui/theme/widget_geometry.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::widgets {

// A label in the weak text colour, body size, wrapping.
Response weak_label(Gui& g, std::string_view text);

// A small rounded chip (radius 20, margins 8 × 2, no border) filled with `fill`, holding the
// text strong in `text_color` in the family the text's script needs.
Response status_chip(Gui& g, std::string_view text, Color text_color, Color fill, std::string_view id = {});

// A button labelled with the glyph, two spaces and the text, at least 28 points high.
Response icon_button(Gui& g, std::string_view glyph, std::string_view text, ButtonStyle style = {});

// A button with a 16-point label, at least 28 × 28, with `hover` as its tooltip.
Response large_button(Gui& g, std::string_view label, std::string_view hover, std::string_view id = {});

// The destructive action's button: glyph, two spaces and label in white on the danger colour,
// at least 28 high. The main action's button: the same on the primary colour, radius 8, at
// least 30 high.
Response danger_button(Gui& g, std::string_view glyph, std::string_view label, std::string_view id = {});
Response primary_button(Gui& g, std::string_view glyph, std::string_view label, std::string_view id = {});

// A 30 × 17 switch bound to `flag`: a click flips it (`changed` on that frame). The track is
// primary when on and border when off, 15 % lighter under the pointer, radius 9; the white knob
// (radius 6.5) slides over the animation time. Logged as Kind::Switch (colour: the track). In a
// row it stands on the middle of an interactive widget's height, as the labels beside it do.
Response toggle_switch(Gui& g, bool& flag, std::string_view id);
// The same switch in a box of `size` with a knob of `knob_radius` (the onboarding's 44 × 24).
Response toggle_switch(Gui& g, bool& flag, std::string_view id, Vec2 size, float knob_radius);

// A settings row: the title and a switch bound to `flag`, stacked below 520 points of width,
// else side by side with a label column of 0.45 × the width (180…340), separated from what
// stands above it by a line. True on the frame the switch flipped the flag.
bool setting_row(Gui& g, std::string_view title, bool& flag, std::string_view id = {});

// A filled dot of `diameter` in a square of diameter + 4 that senses the pointer.
Response color_dot(Gui& g, Color color, float diameter, std::string_view id = {});

// A row of the left panel's navigation, 34 points high across the available width: the glyph
// and the label (only the glyph when `compact`), the selected fill, a count badge. True when
// clicked. The left panel passes card-alt, text, weak text, primary and warning as colours.
bool nav_item(Gui& g, const theme::NavColors& colors, bool compact, std::string_view glyph, std::string_view label,
              bool selected, bool show_badge, unsigned long long badge_count);

// The title (body size) and under it the optional explanation (small size), each in the family
// its own script needs.
void row_label(Gui& g, std::string_view title, std::optional<std::string_view> explanation, Color title_color,
               Color explanation_color);

// What stands in for an empty list or page: 22 % of the available height down, the glyph (44
// points, faint), the title (17, strong) and the explanation (weak, wrapping), centred.
Response empty_state(Gui& g, std::string_view glyph, std::string_view title, std::string_view explanation);

// The line that opens a section: 14 points of space, the glyph (17, primary) and the title
// (16.5, strong, in the family its script needs), 4 points of space.
Response section_heading(Gui& g, std::string_view glyph, std::string_view title);

// True while an input-method composition is in progress or in the frame in which one ended:
// Enter and single-key shortcuts are not meant for the application then. Every caller in one
// frame gets the same answer.
bool ime_composing(Gui& g);

}  // namespace sorvik::ui::widgets
