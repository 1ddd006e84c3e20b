// The whole life of the window process: the single-instance lock and the hand-over of a second
// launch's request, the background service run inside the process, the window shell (SDL2,
// OpenGL 3 and Dear ImGui) with its event loop, and the graphics guard: a driver crash while the
// window's GPU was being set up makes the next start draw in software, and a failure of the GPU
// layer while the window runs restarts the program, at most kMaxGpuRestarts times in a row.
//
// Thread-safety: run_window and everything it calls run on the window thread. The process-wide
// flags are atomics; the daemon slot is a mutex shared with the restart, so the service is
// stopped exactly once; on_device_lost and the panic hook may run on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "daemon/daemon.hpp"
#include "ui/platform/platform.hpp"
#include "ui/widgets/widgets.hpp"
#include "util/panic.hpp"

namespace sorvik::ui::gpu {

// What a window launch asks for: no subcommand gives nothing, `app` only `hidden`, `ui` the
// three texts as typed (not resolved here).
struct WindowRequest {
    std::optional<std::string> meeting;
    std::optional<std::string> tab;
    std::optional<std::string> find;
    bool hidden = false;
    friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

// The running in-process service, shared by the window's state, WindowInfo and the restart.
struct DaemonSlotData {
    std::mutex mutex;
    std::optional<daemon::Daemon> handle;
};
using DaemonSlot = std::shared_ptr<DaemonSlotData>;

// Takes the service out of the slot and stops it; nothing when it was taken already.
void stop_service(const DaemonSlot& slot);

// ---- The application the shell runs -------------------------------------------------------------

// The window's application object: the shell calls `frame` once per frame, inside the
// toolkit's frame (the between-frame step and then the frame, in ui/app).
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void frame(widgets::Gui& gui) = 0;
};

// What the application factory receives when the shell has made the window and its GPU context.
struct CreationContext {
    widgets::Gui& gui;
    WindowRequest request;
    DaemonSlot daemon_slot;
    platform::Services services;
    std::string adapter;  // "llvmpipe (LLVM 15.0.6, 256 bits)": what draws the window
};
using AppFactory = std::function<std::unique_ptr<WindowApp>(CreationContext& context)>;

struct WindowSetup {
    daemon::ServiceOptions service;
    AppFactory create_app;
    platform::Services services;
};

// The window process from the dispatcher's decision to the end of the event loop. A second
// launch (the lock is held elsewhere) sends "show:{meeting}:{tab}:{find}" and returns that
// send's result. Failures: the lock file's error, the service's start error, and "UI failed: "
// followed by the shell's error (no display, no software renderer, ...).
Status run_window(const WindowRequest& request, WindowSetup setup);

// The control command of a second launch: "show:" and the three fields joined by ":", an absent
// text giving an empty field; the find text goes last and is not escaped.
std::string show_command(const WindowRequest& request);

// ---- Process-wide state --------------------------------------------------------------------------

// Written once, just before the event loop starts.
struct WindowInfo {
    std::thread::id thread;
    DaemonSlot daemon_slot;
    std::chrono::steady_clock::time_point started;
};
// Null before it is written.
const WindowInfo* window_info();
// Writes it unless it was written before (the first one is kept).
void write_window_info(WindowInfo info);

bool window_shown();
void set_window_shown(bool shown);
bool gpu_lost();

// ---- The graphics guard --------------------------------------------------------------------------

// The environment variable that marks a restarted window process: the number of GPU restarts so
// far ("1" for the first).
inline constexpr const char* kRestartVariable = "SORVIK_GPU_RESTART";
// A failing driver can restart the window at most this many times in a row; each restart stops
// the service, and with it a running recording.
inline constexpr int kMaxGpuRestarts = 3;
// A restarted window that fails again within this long of its start is not restarted.
inline constexpr std::chrono::seconds kRestartQuietTime{60};

// The restarts so far, from kRestartVariable (0 when unset; a value that is not a number
// counts as 1).
int restart_count();
// Whether the window may restart now: never before WindowInfo is written; always for a first
// failure; otherwise only below kMaxGpuRestarts and when more than kRestartQuietTime has passed
// since the restarted process started its loop.
bool may_restart_at(bool info_written, int restarts, std::chrono::steady_clock::duration since_start);
bool may_restart();

// The restart: marks restarting (a second caller parks for good), stops the service, then ends
// the process: with 101 when not allowed, else with 0 after starting the program again. Never
// returns.
[[noreturn]] void restart_on_working_gpu(bool allowed);
// Starts the program again as `app` (with `--hidden` while the window is hidden) with the restart
// count raised, detached. The error when it could not be started.
std::optional<ErrorChain> spawn_restart();
// What spawn_restart starts, for a program path, restart count and visibility.
platform::ProgramLaunch restart_launch(const std::filesystem::path& program, int restarts, bool shown);

// The GPU set-up mark of the window thread: set before the event loop, ended after the first
// frame has been drawn. While set, a native crash leaves the window's GPU marker.
void enter_gpu_setup();
void end_gpu_setup();

// The GPU layer lost its device: logged, the GPU-lost flag set and a frame asked for, so the
// between-frame step restarts. A loss the program caused by destroying the device does nothing.
enum class DeviceLoss : std::uint8_t { Unknown, Destroyed };
void on_device_lost(DeviceLoss reason, std::string_view message, const widgets::RepaintHandle& repaint);

// A graphics adapter the shell can draw with.
struct Adapter {
    std::string name;
    enum class Type : std::uint8_t { Gpu, Cpu } type = Type::Gpu;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};
// The first software (CPU) adapter; "no software renderer" when there is none.
Result<Adapter> pick_software_adapter(const std::vector<Adapter>& adapters);
// Whether an OpenGL renderer name is a software rasteriser (llvmpipe, softpipe, swrast).
bool is_software_renderer(std::string_view renderer);

// The graphics identity text (computed once per process).
std::string list_adapters();

// Whether a panic is a failure of the GPU layer: on the window thread, after a device loss
// anything; otherwise one raised in the GPU layer's own code (a source path with the components
// "ui" then "gpu"; back-slashes read as slashes).
bool is_gpu_failure(const util::PanicInfo& info, bool on_window_thread, bool device_lost);

}  // namespace sorvik::ui::gpu
