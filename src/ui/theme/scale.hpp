// The screen's scale: how many device pixels the desktop wants for one point of the window's
// layout. The desktop says it in one of three ways, taken in this order: the X resource
// "Xft.dpi" (what the desktop's display settings write, 96 being 1), the GDK_SCALE environment
// variable (a whole factor), and, as the last resort, the dots per inch the display reports.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace sorvik::ui::theme {

// The value of "Xft.dpi" in the text of an X resource database ("Xft.dpi:\t192" on a line of its
// own), or none when it is missing or not a positive number.
std::optional<double> xft_dpi(std::string_view resources);

// The scale from the three sources (each none when the desktop does not give it): the first
// that is usable (the display's dots per inch only as a whole factor), clamped to 1…4 and
// rounded to a quarter; 1 when none is.
float screen_scale(std::optional<double> xft_dpi, std::optional<std::string_view> gdk_scale,
                   std::optional<double> display_dpi);

}  // namespace sorvik::ui::theme
