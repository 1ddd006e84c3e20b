// The Linux implementations of the desktop facilities:
//   tray        a StatusNotifierItem through libayatana-appindicator whenever there is a session
//               bus (else no tray), shown by each status-notifier host that comes; its menu and
//               icon live on the "desktop" thread, which runs GLib's main loop;
//   dialogs     the desktop portal's file chooser where the session has one, else zenity; both
//               attached to the window and with patterns that match any letter case;
//   clipboard   SDL's, which needs the window's video subsystem;
//   opener      xdg-open, started without a shell and never waited for;
//   appearance  GTK_THEME when it is set, else the desktop portal's colour-scheme setting,
//               followed while the program runs; languages from the locale variables;
//   graphics    the crash module's driver identity (winsys::graphics_adapters);
//   launcher    detached starts through the winsys process starter; an update installer is
//               never run (this system installs updates through its package manager).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/platform.hpp"

namespace sorvik::ui::platform {

Services linux_services();

// Whether a session bus can be reached without starting one: its address is set (and not the
// "disabled:" that keeps libraries from starting one), or $XDG_RUNTIME_DIR/bus exists.
bool session_bus_known();

// The window file dialogs belong to (an X11 window id; 0 for none): the desktop keeps them above
// it and modal to it. Set by the window shell once the window exists. Any thread.
void set_dialog_parent(std::uint64_t x11_window);
std::uint64_t dialog_parent();

// A file pattern that matches any letter case, as file names of recordings come from devices
// and other systems in either: "*.mp3" becomes "*.[mM][pP]3". File dialogs compare patterns
// case-sensitively. A pattern that holds a bracket already is kept as it is.
std::string case_insensitive_pattern(std::string_view pattern);

// The arguments of zenity's file selection for each request (program name not included), modal
// and attached to `parent` when there is one.
std::vector<std::string> zenity_open_arguments(const OpenFileRequest& request, std::uint64_t parent = 0);
std::vector<std::string> zenity_save_arguments(const SaveFileRequest& request, std::uint64_t parent = 0);

// Dark or light: GTK_THEME decides when set (a ":dark" variant is dark), else the portal's
// colour scheme (1 = prefer dark); light when neither says.
bool dark_from(const std::optional<std::string>& gtk_theme, std::optional<std::uint32_t> portal_scheme);

// Why an update installer is not run here, as the error text of Launcher::run_installer.
std::string installer_refusal(const std::filesystem::path& installer);

}  // namespace sorvik::ui::platform
