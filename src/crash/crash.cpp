// Panic reports, the error box and the report helpers the watchdog shares.
#include "crash/crash.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/utf8.hpp"
#include "crash/detail/files.hpp"
#include "notify/notify.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/thread.hpp"
#include "winsys/console.hpp"
#include "winsys/process.hpp"
#include "winsys/registry.hpp"

namespace sorvik::crash {

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

std::atomic<util::PanicHook> g_previous_hook{nullptr};
std::atomic<ErrorBoxFn> g_error_box{nullptr};
std::atomic<bool> g_box_shown{false};
std::once_flag g_hook_once;

// What the installed hook runs: the report (its file and one log record) and the box. A hook
// someone installed before still runs after it. The default hook's text on standard error
// would only say the same again, so it runs only when no hook was installed before and no log
// writer took the report: then it is what the user sees.
void panic_hook_body(util::PanicHook previous, const util::PanicInfo& info) {
    PanicReport report = build_panic_report(info);
    show_error_box(report.text, report.path);
    if (previous && previous != &util::default_panic_hook) previous(info);
    else if (!report.logged) util::default_panic_hook(info);
}

void panic_hook(const util::PanicInfo& info) { panic_hook_body(g_previous_hook.load(), info); }

}  // namespace

std::string_view processor_word() { return kArch; }

std::string report_header() {
    auto build = winsys::windows_build();
    return fmt::format("Sorvik {} on {} {}{}", kProgramVersion, kPlatformWord, kArch,
                       build ? fmt::format(" (build {})", *build) : std::string());
}

fs::path panic_report_path(std::uint32_t pid) { return paths::logs_dir() / fmt::format("panic-{}.txt", pid); }

PanicReport build_panic_report(const util::PanicInfo& info) {
    PanicReport report;
    report.text = fmt::format("PANIC in thread '{}' at {}: {}\n{}\n\nBacktrace:\n{}", info.thread, util::panic_location(info),
                              util::panic_message(info), report_header(), util::format_backtrace(info.frames));
    auto logger = util::log::get("sorvik::crash");
    if (logger->should_log(spdlog::level::err)) {
        logger->error("{}", report.text);
        logger->flush();
        report.logged = true;
    }
    report.path = panic_report_path(static_cast<std::uint32_t>(::getpid()));
    // A report that cannot be written is still logged and shown.
    if (auto written = util::write_atomic(report.path, report.text); !written)
        logger->error("the panic report could not be saved: {}", written.error().full());
    return report;
}

ErrorBoxFn set_error_box(ErrorBoxFn show) { return g_error_box.exchange(show); }

ErrorBoxFn current_error_box() {
    ErrorBoxFn show = g_error_box.load();
    return show ? show : &desktop_error_box;
}

void error_box_stand_in(const std::string& title, const std::string& text) {
    auto out = fmt::format("{}\n{}\n", title, text);
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    util::log::get("sorvik::crash")->error("{}: {}", title, text);
}

namespace {

// The desktop's own way of telling: zenity's error box where a display is named and zenity is
// installed, else a desktop notification.
void desktop_dialog(const std::string& title, const std::string& text) {
    const bool display = util::env_nonempty("DISPLAY") || util::env_nonempty("WAYLAND_DISPLAY");
    if (const auto zenity = display ? winsys::locate_program("zenity") : std::nullopt) {
        const winsys::Command command{.program = *zenity,
                                      .args = {"--error", "--no-markup", "--title=" + title, "--text=" + text}};
        const Status started = winsys::start_detached(command);
        if (started) return;
        util::log::get("sorvik::crash")->warn("the error box could not be shown: {}", started.error().full());
    }
    if (auto shown = notify::show("Sorvik", title, text); !shown || !*shown)
        util::log::get("sorvik::crash")->warn("the error could not be shown on the desktop: no dialog and no notification service");
}

}  // namespace

void desktop_error_box(const std::string& title, const std::string& text) {
    error_box_stand_in(title, text);
    if (!winsys::console_usable()) desktop_dialog(title, text);
}

namespace {
// The box of show_error_box_once, its turn taken.
void show_taken_box(const std::string& title, const std::string& text) {
    ErrorBoxFn show = current_error_box();
    if (show != &desktop_error_box) return show(title, text);
    // Standard error and the log have it already; a person at a terminal has seen it there.
    if (!winsys::console_usable()) desktop_dialog(title, text);
}
}  // namespace

void show_error_box_once(const std::string& title, const std::string& text) {
    if (g_box_shown.exchange(true)) return;
    show_taken_box(title, text);
}

void show_error_box(std::string_view report, const fs::path& report_path) {
    // The first panic takes the turn, whichever thread shows its box first.
    if (g_box_shown.exchange(true)) return;
    std::string text = fmt::format("Sorvik hit an error:\n\n{}\n\nDetails were saved to:\n{}", util::first_line(report),
                                   base::display(report_path));
    // The panicking thread goes on at once; the box may vanish when the process ends (a desktop
    // dialog that has started stays). Without a thread there is no box; the report was written
    // and logged already.
    if (auto box = util::spawn_named("error-box", [text = std::move(text)] { show_taken_box("Sorvik error", text); }))
        box->detach();
}

std::string tail_lines(const fs::path& path, std::size_t n) {
    auto bytes = detail::read_bytes(path);
    if (!bytes) return {};
    std::string text = base::utf8_lossy(*bytes);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            // A last line without a line feed is kept whole: only a carriage return before a
            // line feed ends a line.
            lines.push_back(rest);
            break;
        }
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(nl + 1);
    }
    std::size_t first = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

void install_panic_hook() {
    std::call_once(g_hook_once, [] {
        g_previous_hook.store(util::set_panic_hook(&panic_hook));
        util::install_terminate_handler();
        install_exception_handler();
    });
}

}  // namespace sorvik::crash
