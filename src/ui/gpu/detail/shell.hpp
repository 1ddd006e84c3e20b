// The window shell: one SDL2 window with an OpenGL 3 context, Dear ImGui's SDL2 and OpenGL 3
// back-ends, and the event loop that runs a frame whenever input arrives or a repaint falls due.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/theme/icons.hpp"

namespace sorvik::ui::gpu::detail {

struct ShellOptions {
    std::string title = "Sorvik";
    std::string app_id = "sorvik";
    int width = 1240;
    int height = 800;
    int min_width = 420;
    int min_height = 520;
    bool visible = true;
    // The window's icon, once it is drawn (it takes longer than opening the window, so it is
    // drawn beside it and set when it is ready).
    std::shared_future<theme::Image> icon;
    // Draw with a software rasteriser (the GPU crashed while the window was set up before).
    bool software = false;
    // Where the frame log goes after frames that changed it (tests of the real program).
    std::optional<std::filesystem::path> frame_log_file;
    // Set (from a signal handler) when the process is asked to end: the loop ends at its next
    // wake-up, at most a second later.
    const std::atomic<bool>* end_requested = nullptr;
};

using MakeApp = std::function<std::unique_ptr<WindowApp>(widgets::Gui& gui, const std::string& adapter)>;

// Opens the window, makes the application and runs the loop until a close request goes through
// or `end_requested` is set. Errors: the shell's own, as text.
Status run_shell(const ShellOptions& options, const MakeApp& make_app, platform::Appearance& appearance);

// ---- Shortcut keys -------------------------------------------------------------------------------

// The key a shortcut sees for a key press: shortcuts follow the letter printed on the key, as
// desktop toolkits read them, so Ctrl+A selects all and Ctrl+Z undoes on a French keyboard too
// (by position they would be Ctrl+Q and Ctrl+W there: quit and hide). `scancode` is the key's
// position (SDL scancode), `keycode` what the layout puts there (SDL keycode). On a layout with
// Latin letters, a letter, ",", "." or "/" key answers as the US key with that character; another
// character on a position those keys use answers as no key (0), so that it takes no shortcut of
// the key that moved away; every other key (the digits too, which name their keys everywhere),
// and every key of a layout without Latin letters (Russian, Greek), keeps its position.
int shortcut_scancode(int scancode, std::int32_t keycode, bool latin_layout);
// Whether a layout has Latin letters: the keycodes at the 26 letter positions (A to Z).
bool latin_layout(const std::array<std::int32_t, 26>& letter_keycodes);

void set_guard_services(std::shared_ptr<platform::Launcher> launcher,
                        std::shared_ptr<platform::GraphicsIdentity> identity);
void install_panic_hook();
void panic_hook(const util::PanicInfo& info);

}  // namespace sorvik::ui::gpu::detail
