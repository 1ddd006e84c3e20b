// The crash watchdog: a second copy of the program that waits for the background service's
// process to end and turns what a crash left behind into a report and GPU blocks.
#include "crash/crash.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "crash/detail/files.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/redact.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"

namespace sorvik::crash {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLogTailLines = 120;

std::string_view gpu_message(GpuUse kind) {
    return kind == GpuUse::Window
               ? "The graphics driver crashed while Sorvik set up its window. Until the driver changes, Sorvik draws its "
                 "window without the GPU."
               : "The graphics driver crashed while Whisper used the GPU. Until the driver changes, Sorvik transcribes on "
                 "the processor.";
}

// Waits until process `pid` has ended and returns its start time (to match its exit record).
Result<std::uint64_t> wait_for_exit(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return fail_fmt("{} is not a process id", pid);
    if (pid == static_cast<std::uint32_t>(::getpid())) return fail_fmt("process {} is the watchdog itself", pid);
    // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++ callers.
    int raw = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (raw < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening process {}", pid)));
    base::Fd pidfd(raw);
    // Read while the descriptor pins the process: if it has not ended yet after the read, the
    // start time is that of the process we wait for and not of a later one with the same id.
    auto watched = winsys::process_info(pid);
    if (!watched) return fail_fmt("reading the start time of process {} from /proc", pid);
    for (;;) {
        pollfd p{pidfd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("waiting for process {}", pid)));
        if (p.revents & (POLLIN | POLLHUP)) return watched->start_ticks;
        return fail_fmt("waiting for process {}: the wait ended without the process ending", pid);
    }
}

Result<ExitRecord> exit_status_of(std::uint32_t pid, std::uint64_t start_ticks) {
    fs::path path = exit_record_path(pid);
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    auto record = read_exit_record(pid);
    fs::remove(path, ec);
    if (!present)
        return fail_fmt("process {} left no exit record in {} (it was ended from outside, or it never enabled one)", pid,
                        base::display(path.parent_path()));
    if (!record) return fail(std::move(record.error()));
    if (record->start_ticks != start_ticks)
        return fail_fmt("{} was left by an earlier process with the same id", base::display(path));
    return record;
}

void reveal_in_file_manager(const fs::path& report) {
    // Without a desktop session there is no file manager to open.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    auto opener = winsys::locate_program("xdg-open");
    if (!opener) return;
    // xdg-open cannot select a file; it opens the folder that holds the report.
    if (auto opened = winsys::start_detached({.program = *opener, .args = {report.parent_path().string()}}); !opened)
        util::log::get("sorvik::crash")->warn("opening the folder of the crash report failed: {}", opened.error().full());
}

std::string crash_report_text(std::uint32_t pid, std::uint32_t code, const std::vector<GpuUse>& kinds) {
    fs::path logs = paths::logs_dir();
    std::string text = fmt::format(
        "Sorvik crash report\n===================\nTime:     {}\nSystem:   {}\nProcess:  {}\nExit:     0x{:08X} \u2014 {}\n",
        detail::local_time_with_offset(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())), report_header(), pid, code, exit_cause(code));
    for (GpuUse kind : kinds) text += fmt::format("\n{}\n", gpu_message(kind));

    std::error_code ec;
    std::vector<fs::path> dumps;
    // Windows Error Reporting's local dump has no counterpart here; ours is the only candidate.
    if (fs::path dump = dump_path(pid); fs::exists(dump, ec)) dumps.push_back(dump);
    if (!dumps.empty()) {
        text += "\nCrash dumps (send these too):\n";
        for (const auto& d : dumps) text += fmt::format("  {}\n", base::display(d));
    }

    if (auto panic = detail::read_bytes(panic_report_path(pid)); panic && base::is_valid_utf8(*panic))
        text += fmt::format("\n--- Panic ---\n{}\n", *panic);

    for (const char* name : {"app.log", "daemon.log"}) {
        fs::path log = logs / name;
        if (!fs::is_regular_file(log, ec)) continue;
        // The report is meant to be sent on; secrets that reached a log line stay here.
        text += fmt::format("\n--- Last lines of {} ---\n{}\n", name, util::redact_secrets(tail_lines(log, kLogTailLines)));
    }
    return text;
}

}  // namespace

bool is_crash_exit(std::uint32_t code) {
    if (code == 101 || code == 3) return true;
    return code >= 0xC0000000u && code != 0xC000013Au && code != 0xFFFFFFFFu;
}

std::string_view exit_cause(std::uint32_t code) {
    switch (code) {
        case 3: return "an abort";
        case 101: return "a programming error (an internal panic)";
        case 0xC0000005u: return "an access violation (invalid memory access)";
        case 0xC000001Du: return "an illegal instruction";
        case 0xC000007Bu:
        case 0xC0000135u: return "a missing or incompatible DLL";
        case 0xC0000096u: return "a privileged instruction";
        case 0xC00000FDu: return "a stack overflow";
        case 0xC0000374u: return "heap corruption (memory was damaged)";
        case 0xC0000409u: return "a fail-fast security check (stack buffer overrun or abort)";
        default: return "a crash";
    }
}

Status watchdog(std::uint32_t pid, bool restart) { return watchdog(pid, restart, WatchOptions{}); }

Status watchdog(std::uint32_t pid, bool restart, const WatchOptions& options) {
    auto start_ticks = SORVIK_TRY(wait_for_exit(pid));
    auto record = exit_status_of(pid, start_ticks);
    if (!record) return fail(std::move(record.error()).context(fmt::format("reading the exit status of process {}", pid)));
    const std::uint32_t code = record->code;

    if (!is_crash_exit(code)) {
        (void)check_gpu_markers(pid, false);
        // A clean exit keeps no dump.
        std::error_code ec;
        fs::remove(dump_path(pid), ec);
        return {};
    }

    std::vector<GpuUse> kinds = check_gpu_markers(pid, true);
    std::this_thread::sleep_for(options.settle);
    std::string text = crash_report_text(pid, code, kinds);

    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    fs::path report = paths::logs_dir() / fmt::format("crash-{}.txt", util::local_time_text(now, "%Y%m%d-%H%M%S"));
    if (auto written = util::write_atomic(report, text); !written)
        return fail(std::move(written.error()).context(fmt::format("writing the crash report {}", base::display(report))));

    bool restarted = false;
    if (restart && !kinds.empty()) {
        const auto started = [&]() -> Status {
            const std::vector<std::string> args{"app", "--hidden"};
            const winsys::Command command = options.program.empty()
                                                ? SORVIK_TRY(winsys::own_program_command(args))
                                                : winsys::Command{.program = options.program, .args = args};
            return winsys::start_detached(command);
        }();
        if (!started) util::log::get("sorvik::crash")->warn("restarting Sorvik failed: {}", started.error().full());
        restarted = started.has_value();
    }

    std::string box = fmt::format(
        "Sorvik stopped because of {} (0x{:08X}).\n\nA crash report was saved to:\n{}\n\nPlease send this file to the "
        "developer. The folder will open now.",
        exit_cause(code), code, base::display(report));
    for (GpuUse kind : kinds) box += fmt::format("\n\n{}", gpu_message(kind));
    if (restarted) box += "\n\nSorvik has started again in the background.";
    current_error_box()("Sorvik crashed", box);

    if (options.reveal_report) reveal_in_file_manager(report);
    return {};
}

void start_watchdog() {
    enable_exit_record();
    std::vector<std::string> args{"__watch", std::to_string(::getpid())};
    auto own = detail::own_arguments();
    // The headless service asks for no restart; the service hosted by the window does.
    if (own.empty() || own.front() != "daemon") args.emplace_back("--restart");
    const auto started = [&]() -> Status {
        return winsys::start_detached(SORVIK_TRY(winsys::own_program_command(std::move(args))));
    }();
    if (!started)
        util::log::get("sorvik::crash::windows")->warn("crash watchdog not started: {}", started.error().full());
}

}  // namespace sorvik::crash
