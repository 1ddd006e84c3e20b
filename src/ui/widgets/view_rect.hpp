// The part of the current area that the window shows, for drawing code that skips what lies
// outside it (a long text's paragraphs, a list's rows).
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <optional>

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::widgets {

// The visible rectangle of the current area (window coordinates): its clip rectangle. Nothing
// inside a row of widgets, where everything is drawn.
std::optional<Rect> visible_rect(Gui& g);

}  // namespace sorvik::ui::widgets
