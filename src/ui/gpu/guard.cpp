// The graphics guard and the process-wide state of the window process.
#include "ui/gpu/gpu.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "crash/crash.hpp"
#include "ui/gpu/detail/shell.hpp"
#include "update/update.hpp"
#include "util/log.hpp"

namespace sorvik::ui::gpu {

namespace {

auto logger() { return util::log::get("sorvik::ui::gpu"); }

std::atomic<bool> g_window_shown{false};
std::atomic<bool> g_gpu_lost{false};
// Set by the first call of restart_on_working_gpu and not cleared again, so one caller alone
// carries the restart out.
std::atomic<bool> g_restarting{false};

std::mutex g_info_mutex;
std::optional<WindowInfo> g_info;
// Published for readers that take no lock. g_info is filled once and not reset afterwards, so a
// pointer read from here stays good until static destruction.
std::atomic<const WindowInfo*> g_info_ptr{nullptr};

// The launcher and identity of the running window, for the restart and the adapter listing.
std::mutex g_services_mutex;
std::shared_ptr<platform::Launcher> g_launcher;
std::shared_ptr<platform::GraphicsIdentity> g_identity;

util::PanicHook g_previous_hook = nullptr;

// The mark belongs to the thread that made it: end_gpu_setup called on another thread would reset
// that thread's own empty slot and leave this one set.
thread_local std::optional<crash::GpuUseGuard> t_setup_mark;

}  // namespace

// ---- Service slot, flags, WindowInfo ------------------------------------------------------------

void stop_service(const DaemonSlot& slot) {
    if (!slot) return;
    // The service is moved out under the lock and stopped after the lock is released, so a second
    // caller finds the slot empty and returns without waiting for the stop. The explicit reset is
    // needed because an optional whose content was moved away still counts as filled.
    std::optional<daemon::Daemon> handle;
    {
        std::lock_guard lock(slot->mutex);
        if (slot->handle) {
            handle.emplace(std::move(*slot->handle));
            slot->handle.reset();
        }
    }
    if (handle) daemon::stop(*handle);
}

const WindowInfo* window_info() { return g_info_ptr.load(); }

void write_window_info(WindowInfo info) {
    std::lock_guard lock(g_info_mutex);
    if (g_info) return;
    g_info = std::move(info);
    // Stored last, so a reader that sees the pointer also sees the finished record.
    g_info_ptr.store(&*g_info);
}

bool window_shown() { return g_window_shown.load(); }
void set_window_shown(bool shown) { g_window_shown.store(shown); }
bool gpu_lost() { return g_gpu_lost.load(); }

std::string show_command(const WindowRequest& request) {
    // A meeting "m1", no tab and the find text "a:b" give "show:m1::a:b".
    return fmt::format("show:{}:{}:{}", request.meeting.value_or(""), request.tab.value_or(""),
                       request.find.value_or(""));
}

namespace detail {

void set_guard_services(std::shared_ptr<platform::Launcher> launcher,
                        std::shared_ptr<platform::GraphicsIdentity> identity) {
    std::lock_guard lock(g_services_mutex);
    g_launcher = std::move(launcher);
    g_identity = std::move(identity);
}

void panic_hook(const util::PanicInfo& info) {
    const WindowInfo* window = window_info();
    // Until WindowInfo is written there is no known window thread, so a panic then goes to the
    // previous hook whatever its source.
    const bool on_window_thread = window && window->thread == std::this_thread::get_id();
    if (!is_gpu_failure(info, on_window_thread, gpu_lost())) {
        if (g_previous_hook) g_previous_hook(info);
        return;
    }
    // A GPU failure: the report, but not the error box of the previous hook; then the restart.
    crash::build_panic_report(info);
    // This call does not return, so on a GPU failure the hook does not go back to the code that
    // panicked.
    restart_on_working_gpu(may_restart());
}

void install_panic_hook() {
    const util::PanicHook previous = util::set_panic_hook(panic_hook);
    // On a second installation the hook being replaced is panic_hook itself. Keeping it as the
    // previous hook would make panic_hook call itself without end.
    if (previous != panic_hook) g_previous_hook = previous;
}

}  // namespace detail

// ---- Restart ------------------------------------------------------------------------------------

int restart_count() {
    const char* value = std::getenv(kRestartVariable);
    if (!value || !*value) return 0;
    int count = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9') return 1;
        // The cap is applied at each digit, so a long run of digits cannot overflow the int:
        // "5000" goes 5, 50, 500, 1000.
        count = std::min(count * 10 + (*c - '0'), 1000);
    }
    // A variable that is set means a restarted process, so "0" counts as 1 as well.
    return std::max(count, 1);
}

bool may_restart_at(bool info_written, int restarts, std::chrono::steady_clock::duration since_start) {
    // The order of the tests matters: a first failure passes without a look at the time, and the
    // limit holds however long the window ran. With 1 restart, 61 seconds allow another and
    // exactly 60 do not; with 3, no length of time does.
    if (!info_written) return false;
    if (restarts <= 0) return true;
    if (restarts >= kMaxGpuRestarts) return false;
    return since_start > kRestartQuietTime;
}

bool may_restart() {
    const WindowInfo* window = window_info();
    if (!window) return false;
    return may_restart_at(true, restart_count(), std::chrono::steady_clock::now() - window->started);
}

platform::ProgramLaunch restart_launch(const std::filesystem::path& program, int restarts, bool shown) {
    platform::ProgramLaunch launch{.program = program, .args = {"app"}};
    if (!shown) launch.args.emplace_back("--hidden");
    // The new process reads this back through restart_count: 0 restarts here pass on "1". A count
    // above zero also makes run_window wait for the lock instead of handing its request to the
    // process that is ending.
    launch.env[kRestartVariable] = std::to_string(restarts + 1);
    return launch;
}

std::optional<ErrorChain> spawn_restart() {
    auto exe = update::current_exe_path();
    if (!exe) return std::move(exe.error());
    std::shared_ptr<platform::Launcher> launcher;
    {
        // Only the pointer is copied under the lock; the shared ownership keeps the launcher alive
        // while it starts the program with the lock released.
        std::lock_guard lock(g_services_mutex);
        launcher = g_launcher;
    }
    if (!launcher) return ErrorChain::msg("the window has no launcher");
    auto started = launcher->start_detached(restart_launch(*exe, restart_count(), window_shown()));
    if (!started) return std::move(started.error());
    return std::nullopt;
}

void restart_on_working_gpu(bool allowed) {
    // exchange returns the old value, so only the first caller sees false and goes on. Later
    // callers cannot return from a noreturn function, so they sleep until the first one ends the
    // process.
    if (g_restarting.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (allowed)
        logger()->warn("restarting Sorvik on a working GPU");
    else
        logger()->error("the window's GPU failed again right after a restart; stopping");
    // The service is stopped before the new process is started, so the two do not run their
    // services side by side, and it is stopped even when no restart follows.
    if (const WindowInfo* window = window_info()) stop_service(window->daemon_slot);
    if (!allowed) util::exit_process(101);
    // A failed start is only logged; the exit code is 0 in that case too.
    if (auto error = spawn_restart()) logger()->error("could not start Sorvik again: {}", error->full());
    util::exit_process(0);
}

// ---- GPU set-up mark, device loss ---------------------------------------------------------------

void enter_gpu_setup() {
    t_setup_mark.reset();
    t_setup_mark.emplace(crash::GpuUse::Window);
}

void end_gpu_setup() { t_setup_mark.reset(); }

void on_device_lost(DeviceLoss reason, std::string_view message, const widgets::RepaintHandle& repaint) {
    if (reason == DeviceLoss::Destroyed) return;
    logger()->error("the window's GPU was lost: {}", message);
    // The flag is set before the frame is asked for, so the frame this wakes already finds the
    // loss recorded.
    g_gpu_lost.store(true);
    if (repaint) repaint->request_after(std::chrono::milliseconds(0));
}

// ---- Adapters -----------------------------------------------------------------------------------

Result<Adapter> pick_software_adapter(const std::vector<Adapter>& adapters) {
    // With several software adapters, the order of the list decides.
    for (const Adapter& a : adapters)
        if (a.type == Adapter::Type::Cpu) return a;
    return fail_msg("no software renderer");
}

bool is_software_renderer(std::string_view renderer) {
    // The names are searched for anywhere in the text and with case respected, so "llvmpipe (LLVM
    // 15.0.6, 256 bits)" matches by its first word.
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(name) != std::string_view::npos) return true;
    return false;
}

std::string list_adapters() {
    // Worked out on the first call and kept. The identity must have been handed to
    // set_guard_services by then; otherwise the text of crash::driver_identity stays for the rest
    // of the process.
    static const std::string text = [] {
        std::shared_ptr<platform::GraphicsIdentity> identity;
        {
            std::lock_guard lock(g_services_mutex);
            identity = g_identity;
        }
        return identity ? identity->text() : crash::driver_identity();
    }();
    return text;
}

bool is_gpu_failure(const util::PanicInfo& info, bool on_window_thread, bool device_lost) {
    if (!on_window_thread) return false;
    if (device_lost) return true;
    std::string path = info.file;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string_view rest(path);
    std::string_view previous;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (previous == "ui" && part == "gpu") return true;
        previous = part;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

}  // namespace sorvik::ui::gpu
