// `run_window`: the window process from the single-instance lock to the end of the event loop.
#include "ui/gpu/gpu.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "config/config.hpp"
#include "crash/crash.hpp"
#include "daemon_files/files.hpp"
#include "i18n/i18n.hpp"
#include "ui/gpu/detail/shell.hpp"
#include "ui/jobs/jobs.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/thread.hpp"
#include "winsys/console.hpp"
#include "winsys/process.hpp"

namespace sorvik::ui::gpu {

namespace {

using Clock = std::chrono::steady_clock;

// SIGTERM, SIGINT and SIGHUP (the terminal it was started from closed) end the window process
// in order (the service stopped, its state written),
// from the moment the service runs: the loop looks at this at every wake-up.
std::atomic<bool> g_end_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "stored from a signal handler");

extern "C" void request_end(int) { g_end_requested.store(true); }

void handle_end_signals() { winsys::on_stop_signals(request_end, false); }

// How long a restarted window waits for the old process to let the lock go.
constexpr std::chrono::seconds kLockWait{15};
constexpr std::chrono::milliseconds kLockRetry{200};

}  // namespace

Status run_window(const WindowRequest& request, WindowSetup setup) {
    // 1-2. One window process: a second launch hands its request to the first.
    const Clock::time_point deadline = Clock::now() + kLockWait;
    for (;;) {
        const bool held = SORVIK_TRY(daemon::lock_file());
        if (held) break;
        if (restart_count() == 0 || Clock::now() > deadline) return daemon_files::send_command(show_command(request));
        std::this_thread::sleep_for(kLockRetry);
    }

    // 3-4. Settings (the defaults when unreadable: the window keeps them from being saved) and
    // the interface language.
    auto loaded = config::load();
    const config::Config settings = loaded ? std::move(*loaded) : config::default_config();
    i18n::set_ui_language(settings.ui_language);

    // 5-6. The service inside this process.
    handle_end_signals();
    // The service lowers the whole process below normal priority; this thread becomes the window
    // thread and draws at the priority it had, where the system lets it. Whether the priority could
    // be read is known only right after the call: starting the service leaves errno as it likes.
    errno = 0;
    const int nice_before = ::getpriority(PRIO_PROCESS, 0);
    const bool nice_known = errno == 0;
    auto service = daemon::run(std::move(setup.service));
    if (!service) return std::unexpected(std::move(service.error()));
    auto slot = std::make_shared<DaemonSlotData>();
    slot->handle.emplace(std::move(*service));
    if (nice_known) winsys::raise_current_thread(nice_before);

    // 7-13. The window's options and graphics choices, the process-wide state, the guard.
    detail::set_guard_services(setup.services.launcher, setup.services.graphics);
    detail::ShellOptions options;
    std::promise<theme::Image> icon;
    options.icon = icon.get_future().share();
    auto icon_thread = util::spawn_named("window-icon", [&icon] { icon.set_value(theme::render_app_icon(256)); });
    if (!icon_thread) icon.set_value(theme::render_app_icon(256));
    options.visible = !request.hidden;
    if (crash::gpu_blocked(crash::GpuUse::Window)) {
        util::log::get("sorvik::ui::gpu")
            ->warn("drawing the window in software: the graphics driver crashed Sorvik while setting it up");
        options.software = true;
    }
    if (auto file = util::env_nonempty("SORVIK_UI_FRAME_LOG")) options.frame_log_file = *file;
    options.end_requested = &g_end_requested;
    set_window_shown(options.visible);
    write_window_info({std::this_thread::get_id(), slot, Clock::now()});
    enter_gpu_setup();
    detail::install_panic_hook();

    // 14. The event loop, with the application made once the window and its context stand.
    const detail::MakeApp make_app = [&](widgets::Gui& gui, const std::string& adapter) {
        CreationContext context{gui, request, slot, setup.services, adapter};
        return setup.create_app(context);
    };
    Status shell = detail::run_shell(options, make_app, *setup.services.appearance);
    end_gpu_setup();
    if (icon_thread) (void)icon_thread->join();

    // 15. The service ends with the window, also when quit did not stop it.
    stop_service(slot);
    if (!shell) return std::unexpected(std::move(shell.error()).context("UI failed"));
    // Jobs still running (an update check waiting on the network) must not meet the static
    // destructors that returning from main would run under them.
    if (jobs::running_jobs() > 0) util::exit_process(0);
    return {};
}

}  // namespace sorvik::ui::gpu
