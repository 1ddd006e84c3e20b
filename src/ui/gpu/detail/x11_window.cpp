// The X11 id of the window, apart from the rest of the shell: the window system's headers that
// SDL's window-manager record brings define macros (Status, None, Bool) that clash with ours.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

namespace sorvik::ui::gpu::detail {

std::uint64_t x11_window_id(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (wm.subsystem == SDL_SYSWM_X11) return static_cast<std::uint64_t>(wm.info.x11.window);
#endif
    return 0;
}

}  // namespace sorvik::ui::gpu::detail
