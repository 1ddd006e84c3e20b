// The window shell: one SDL2 window with an OpenGL 3 context, Dear ImGui's SDL2 and OpenGL 3
// back-ends, and the event loop that runs a frame whenever input arrives or a repaint falls due.
#pragma once

#include <atomic>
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

void set_guard_services(std::shared_ptr<platform::Launcher> launcher,
                        std::shared_ptr<platform::GraphicsIdentity> identity);
void install_panic_hook();
void panic_hook(const util::PanicInfo& info);

}  // namespace sorvik::ui::gpu::detail
