// The Settings page's state as the window holds it between frames: the page's own state, the
// tab on show, the request to show the document formats, and start at login as the General tab
// reaches it.
//
// Thread-safety: the window thread.
#pragma once

#include <cstdint>

#include "ui/settings/settings.hpp"

namespace sorvik::ui::settings {

struct SettingsScreen {
    SettingsState state;
    std::uint8_t tab = 0;  // SettingsTab as a byte: 0 General … 7 About
    // Asked for by the meeting page's format menu and `ui --tab formats`: the Documents tab.
    bool open_formats = false;
    StartAtLogin start_at_login = StartAtLogin::system();
};

}  // namespace sorvik::ui::settings
