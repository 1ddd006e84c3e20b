// Kept apart from the shell: Xlib's headers define macros (Status, None, Bool) that clash with
// the program's own names.
#include "ui/gpu/detail/screen_scale.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "ui/theme/scale.hpp"

namespace sorvik::ui::gpu::detail {
namespace {

// The root window's RESOURCE_MANAGER property: the resource database as the desktop last set it
// (Xlib's own copy is the one from when the connection opened).
std::optional<std::string> x_resources(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    Display* display = info.info.x11.display;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                                       XA_STRING, &type, &format, &items, &after, &data);
    std::optional<std::string> text;
    if (got == Success && data && type == XA_STRING && format == 8)
        text = std::string(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return text;
}

}  // namespace

float read_screen_scale(SDL_Window* window) {
    std::optional<double> xft;
    if (const auto resources = x_resources(window)) xft = theme::xft_dpi(*resources);
    std::optional<std::string_view> gdk;
    if (const char* value = std::getenv("GDK_SCALE"); value && *value) gdk = value;
    std::optional<double> display_dpi;
    float ddpi = 0;
    if (const int index = SDL_GetWindowDisplayIndex(window);
        index >= 0 && SDL_GetDisplayDPI(index, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
        display_dpi = ddpi;
    return theme::screen_scale(xft, gdk, display_dpi);
}

}  // namespace sorvik::ui::gpu::detail
