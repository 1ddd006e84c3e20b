// The content of the menu in which the user picks which AI writes this meeting's notes this
// time: the default entry (the configured provider) and the eight providers, as radio entries.
// The choice belongs to the open meeting and changes nothing in the settings.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <string>
#include <string_view>

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The default entry's text: "Default", " — " and the configured provider's label, or
// "Automatic" when the setting names no provider.
std::string default_backend_entry(std::string_view provider_setting);

// The heading and the nine entries; a click stores the entry's value in `choice` (empty for the
// default) and closes the menu. True when an entry was clicked.
bool choose_backend_menu(widgets::Gui& g, widgets::Color heading, std::string_view provider_setting,
                         std::string& choice);

}  // namespace sorvik::ui::meetings
