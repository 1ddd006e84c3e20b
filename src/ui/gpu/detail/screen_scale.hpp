// The desktop's scale for the window, read from X11 (the resource database's Xft.dpi, read
// afresh each time, so a change in the display settings is seen while the program runs), the
// GDK_SCALE environment variable, and SDL's dots per inch of the window's display.
//
// Thread-safety: the window thread (SDL's video calls).
#pragma once

struct SDL_Window;

namespace sorvik::ui::gpu::detail {

float read_screen_scale(SDL_Window* window);

}  // namespace sorvik::ui::gpu::detail
