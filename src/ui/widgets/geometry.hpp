// Points, rectangles and colours of the widget layer: the look's own (ui/theme/geometry.hpp), so
// the palette's colours go straight into widgets.
#pragma once

#include "ui/theme/geometry.hpp"

namespace sorvik::ui::widgets {

using theme::Color;
using theme::Rect;
using theme::rgb;
using theme::Vec2;

}  // namespace sorvik::ui::widgets
