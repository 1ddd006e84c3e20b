#include "cli/record_cmd.hpp"

#include <csignal>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "audio/platform/platform.hpp"
#include "base/utf8.hpp"
#include "cli/meeting_cmd.hpp"
#include "cli/progress.hpp"
#include "config/config.hpp"
#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "recorder/recorder.hpp"
#include "util/text.hpp"
#include "winsys/console.hpp"

namespace sorvik::cli {

namespace {

constexpr std::string_view kServiceRuns = "the background service is running; use `sorvik start` / `sorvik stop` instead";

// Set by Ctrl-C (and the other stop signals) and by the timer. Process-wide, as the signal handler must reach it; a timer
// left asleep by an earlier run in this process sets it only while its own run lasts.
std::atomic<bool> g_stop{false};
std::atomic<std::uint64_t> g_run{0};

extern "C" void on_interrupt(int) { g_stop.store(true); }

// Ctrl-C, a stop request and a closed terminal all end the run in order; without it only
// --seconds would.
void install_interrupt_handler() { winsys::on_stop_signals(on_interrupt, true); }

void start_timer(std::uint64_t seconds) {
    const std::uint64_t run = g_run.load();
    // Not joined: it may still sleep when the process ends, and touches only the statics above.
    std::thread([seconds, run] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        if (g_run.load() == run) g_stop.store(true);
    }).detach();
}

// The lines for the events the recorder left on the channel; the folder of the last kept meeting.
std::optional<std::filesystem::path> report_events(util::Receiver<recorder::RecorderEvent>& events) {
    std::optional<std::filesystem::path> kept;
    recorder::RecorderEvent event;
    while (events.try_recv(event) == util::RecvStatus::Item) {
        if (const auto* finished = std::get_if<recorder::Finished>(&event)) {
            if (finished->kept) {
                fmt::print(stderr, "Saved {} ({})\n", base::display(finished->dir),
                           util::format_duration(finished->duration_secs));
                kept = finished->dir;
            } else {
                fmt::print(stderr, "Nothing audible was recorded; discarded.\n");
            }
        } else if (const auto* warning = std::get_if<recorder::Warning>(&event)) {
            fmt::print(stderr, "warning: {}\n", warning->message);
        }
    }
    return kept;
}

// Records until the stop flag; the folder of the last kept meeting.
Result<std::optional<std::filesystem::path>> record(const config::Config& settings, std::optional<std::uint64_t> seconds) {
    auto backend = SORVIK_TRY(audio::platform::open_backend());
    auto [tx, rx] = util::make_channel<recorder::RecorderEvent>();
    auto processing = std::make_shared<recorder::ProcessingListData>();
    auto recorder = recorder::Recorder::open(settings, std::move(backend), std::move(tx), processing);
    SORVIK_TRY_VOID(daemon_files::send_command("start"));

    g_run.fetch_add(1);
    g_stop.store(false);
    install_interrupt_handler();
    if (seconds) start_timer(*seconds);
    fmt::print(stderr, "Recording… press Ctrl-C to stop.\n");
    std::fflush(stderr);
    recorder::daemon_loop(recorder, g_stop);
    g_run.fetch_add(1);
    return report_events(rx);
}

}  // namespace

Status record_foreground(std::optional<std::uint64_t> seconds, bool process) {
    if (daemon_files::read_state()) return fail_msg(std::string(kServiceRuns));
    // The state file says nobody records; the lock makes sure of it, and keeps a service that
    // starts meanwhile from recording beside this run.
    auto lock = SORVIK_TRY(daemon::try_lock());
    if (!lock) return fail_msg(std::string(kServiceRuns));

    auto settings = SORVIK_TRY(config::load());
    settings.recording.min_duration_secs = 1.0f;
    auto kept = SORVIK_TRY(record(settings, seconds));
    // The recording is over: the service may start while the meeting is processed (the
    // pipeline holds the meeting's own lock), and nobody should take this run for it.
    (void)daemon_files::write_json_daemon_state(paths::daemon_state_file(),
                                          daemon_files::DaemonState{.pid = 0, .state = "stopped", .updated_at = model::DateTime::now()});
    lock.reset();

    if (!process || !kept) return {};
    auto meeting = SORVIK_TRY(meeting::load(*kept));
    ProgressLine line;
    SORVIK_TRY_VOID(pipeline::process_meeting(settings, meeting, pipeline::ProcessOptions{}, progress_sink(line)));
    end_progress(line);
    show_meeting(meeting);
    return {};
}

}  // namespace sorvik::cli
