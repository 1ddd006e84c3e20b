// The screen's scale of a GUI context: device pixels per point (1 until the shell or a test sets
// it). The layout stays in points; the fonts are rasterised for the pixels, and the frame log's
// rectangles are in the window's pixels, as the pointer's positions the tests give are.
#pragma once

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::widgets {

float screen_scale(const Gui& g);
void set_screen_scale(Gui& g, float scale);

}  // namespace sorvik::ui::widgets
