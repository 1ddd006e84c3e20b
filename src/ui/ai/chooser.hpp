// The button beside "Write notes" that opens the menu choosing which AI writes this meeting's
// notes this time (its content: ui::meetings::choose_backend_menu, the header's notes-writer chooser).
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <string>
#include <string_view>

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::ai {

// Draws the button (`label` in `style`; disabled with its menu closed while `enabled` is false)
// with the hover text "Choose which AI writes the notes", and the menu under it while it is
// open. True when an entry was chosen.
bool choose_ai_menu(widgets::Gui& g, std::string_view label, widgets::ButtonStyle style, bool enabled,
                    widgets::Color heading, std::string_view provider_setting, std::string& choice);

}  // namespace sorvik::ui::ai
