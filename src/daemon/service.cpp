// The service's start and stop, its single-instance lock and the body of the "recorder" thread.
#include "daemon/daemon.hpp"

#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "crash/crash.hpp"
#include "daemon_files/files.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "storage/storage.hpp"
#include "util/log.hpp"
#include "winsys/console.hpp"
#include "winsys/process.hpp"
#include "util/atomic.hpp"

namespace sorvik::daemon {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kProcessingCrashed = "processing this meeting stopped Sorvik; it was not retried";

auto logger() { return util::log::get("sorvik::daemon"); }

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

// The "error" and "stopped" records: everything but the pid, the state, the error and the time
// empty.
daemon_files::DaemonState bare_state(std::uint32_t pid, std::string state, std::optional<std::string> error) {
    daemon_files::DaemonState s;
    s.pid = pid;
    s.state = std::move(state);
    s.last_error = std::move(error);
    s.updated_at = model::DateTime::now();
    return s;
}

void recorder_thread(config::Config settings, BackendFactory open_backend, recorder::EventSender events,
                     recorder::ProcessingList processing, StopFlag stop) {
    // The service runs below normal priority; the recorder lifts itself back so capture is never
    // starved by transcription. The writer threads it starts inherit its priority.
    winsys::raise_current_thread(0);
    auto backend = open_backend ? open_backend() : Result<std::unique_ptr<audio::AudioBackend>>(fail_msg("no audio back-end"));
    if (!backend) {
        const std::string text = fmt::format("audio backend unavailable: {}", backend.error().full());
        logger()->error("{}", text);
        // Nothing will be recorded: let the "events" thread end now.
        { auto released = std::move(events); }
        // The process still holds the lock, so the record is kept fresh: a client that found it
        // stale would say the service is not running while `sorvik daemon` says it is.
        const auto interval = recorder::tick_interval(settings.recording.poll_interval_ms);
        while (!stop->load()) {
            (void)daemon_files::write_json_daemon_state(paths::daemon_state_file(), bare_state(own_pid(), "error", text));
            (void)stop->wait_for(interval);
        }
        return;
    }
    logger()->info("audio backend: {}", (*backend)->name());
    auto r = recorder::Recorder::open(std::move(settings), std::move(*backend), std::move(events), std::move(processing));
    recorder::daemon_loop(r, *stop);
}

// SIGINT, SIGTERM and SIGHUP write a byte here; the host's thread waits reading it, so it wakes for the
// stop request only.
int g_stop_pipe[2] = {-1, -1};
extern "C" void on_stop_signal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_stop_pipe[1], &byte, 1);
    errno = saved;
}

void wait_for_stop_signal() {
    char byte = 0;
    while (::read(g_stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

Result<std::optional<ServiceLock>> try_lock() {
    const auto dir = paths::app_dir();
    if (auto made = util::create_private_folders(dir); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(dir))));
    const auto path = dir / "daemon.lock";
    base::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(util::kPrivateFileMode)));
    if (fd.get() < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", base::display(path))));
    // An open-file-description lock: it conflicts with every other open of the file, in this
    // process too, and is never inherited by a child (every child is started through winsys,
    // with its three standard streams and no other descriptor, and nothing forks without exec).
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return std::optional<ServiceLock>{};
    return std::optional<ServiceLock>(ServiceLock(std::move(fd)));
}

Result<bool> lock_file() {
    static std::optional<ServiceLock> held;  // never released: the system lifts the lock when the process ends
    auto lock = SORVIK_TRY(try_lock());
    if (!lock) return false;
    held = std::move(lock);
    return true;
}

Result<Daemon> run(ServiceOptions options) {
    auto settings = SORVIK_TRY(config::load());
    const std::size_t workers = worker_count(settings.pipeline.parallel_jobs);
    logger()->info("Sorvik {} starting (pid {}, data in {})", SORVIK_VERSION, own_pid(), base::display(paths::app_dir()));
    if (options.start_watchdog) crash::start_watchdog();
    if (auto lowered = winsys::lower_process_priority(); !lowered) {
        util::log::get("sorvik::util")->debug("lowering the process priority failed: {}", lowered.error().full());
    }
    if (auto control = daemon_files::read_json_control(paths::daemon_control_file()); control && control->paused) {
        (void)daemon_files::set_paused(false);
    }
    if (!settings.onboarded) {
        logger()->warn(
            "automatic recording is off until it is enabled in the app's first-run setup (or `sorvik autorecord on`)");
    }
    auto notifier = options.notifier ? options.notifier : desktop_notifier();

    Daemon d;
    d.stop = std::make_shared<util::StopSignal>();
    d.progress = std::make_shared<ProcessingProgressData>();
    d.processing = std::make_shared<recorder::ProcessingListData>();
    auto event_channel = util::make_channel<recorder::RecorderEvent>();
    auto queue_channel = util::make_channel<std::filesystem::path>();
    auto queue_tx = std::move(queue_channel.first);
    d.queue = std::make_shared<SharedQueue>(std::move(queue_channel.second));

    // A recovered meeting reads as saved and waiting below: it is queued once, or it would be
    // processed once and its second turn, still queued at the stop, marked interrupted for every
    // later start.
    std::set<fs::path> recovered;
    for (auto& dir : recover_interrupted(settings)) {
        queue_tx.send(dir);
        recovered.insert(std::move(dir));
    }
    for (auto& m : meeting::list_all(settings)) {
        if (recovered.contains(m.dir)) continue;
        if (meeting::locked_by_live_process(m)) continue;
        const auto status = m.meta.status;
        const bool running = status == model::MeetingStatus::Transcribing || status == model::MeetingStatus::Analyzing;
        // The last stop cancelled its run (or it was still queued): its files say how far it got.
        const bool interrupted = (status == model::MeetingStatus::Recorded || status == model::MeetingStatus::Transcribed) &&
                                 m.meta.error == kInterrupted;
        // Saved and queued when the last run was killed before its turn came: the queue was in
        // memory only, so what automatic processing takes is taken up again here.
        const bool left_queued = status == model::MeetingStatus::Recorded && !m.meta.error &&
                                 settings.pipeline.auto_transcribe && std::holds_alternative<model::Recorded>(m.meta.source);
        if (!running && !interrupted) {
            if (left_queued) queue_tx.send(m.dir);
            continue;
        }
        std::error_code ec;
        const bool crash_note = fs::exists(meeting::crash_note_path(m), ec);
        const auto marker = meeting::read_processing_marker(m);
        const Resume resume = resume_decision(crash_note, marker, marker && meeting::marker_process_alive(*marker));
        if (resume == Resume::Skip) continue;
        if (resume == Resume::Fail) {
            // Run again, whatever ended the process would end this one too, at every start.
            const std::string_view why = crash_note ? kProcessingCrashed : kProcessingEndedTwice;
            logger()->error("not retrying {}: {}", m.meta.id, why);
            meeting::append_log(m, std::string(why));
            if (meeting::update_status(m, model::MeetingStatus::Failed, std::string(why))) {
                fs::remove(meeting::crash_note_path(m), ec);
                meeting::remove_processing_marker(m);
            }
            continue;
        }
        if (resume == Resume::RequeueAfterCrash) {
            logger()->warn("retrying {} once: its last processing ended Sorvik", m.meta.id);
            const meeting::ProcessingMarker retry{.pid = 0, .start_ticks = 0, .crashes = marker->crashes + 1};
            if (auto written = meeting::write_processing_marker(m, retry); !written) {
                // Without the count a second crash would be retried again: stop here instead.
                logger()->error("not retrying {}: noting the retry failed: {}", m.meta.id, written.error().full());
                (void)meeting::update_status(m, model::MeetingStatus::Failed, std::string(kProcessingEndedTwice));
                continue;
            }
        }
        if (running) {
            const auto back = status == model::MeetingStatus::Transcribing ? model::MeetingStatus::Recorded
                                                                            : model::MeetingStatus::Transcribed;
            (void)meeting::update_status(m, back, std::string(kInterrupted));
        }
        queue_tx.send(m.dir);
    }

    // From the first thread on, a failure must stop and join what was started.
    const auto stop_on_failure = [&](ErrorChain error) -> Result<Daemon> {
        { auto released = std::move(queue_tx); }
        stop(d);
        return fail(std::move(error));
    };
    auto cleanup = storage::spawn_cleanup_thread(d.stop);
    if (!cleanup) return stop_on_failure(std::move(cleanup.error()));
    d.cleanup_thread = std::move(*cleanup);
    auto recorder = util::spawn_named(
        "recorder", [settings = config::clone_config(settings), open = std::move(options.open_backend),
                     tx = std::move(event_channel.first), processing = d.processing, stop = d.stop]() mutable {
            recorder_thread(std::move(settings), std::move(open), std::move(tx), std::move(processing), std::move(stop));
        });
    if (!recorder) return stop_on_failure(std::move(recorder.error()));
    d.recorder_thread = std::move(*recorder);
    auto events = util::spawn_named("events", [rx = std::move(event_channel.second), tx = queue_tx, notifier]() mutable {
        event_thread(std::move(rx), std::move(tx), notifier, [] { return audio::Clock::now(); });
    });
    if (!events) return stop_on_failure(std::move(events.error()));
    d.events_thread = std::move(*events);
    for (std::size_t i = 0; i < workers; ++i) {
        auto worker = util::spawn_named(fmt::format("worker-{}", i),
                                        [queue = d.queue, processing = d.processing, progress = d.progress,
                                         pipeline = options.pipeline, notifier, stop = d.stop] {
                                            processing_worker(queue, processing, progress, pipeline, notifier, stop);
                                        });
        if (!worker) return stop_on_failure(std::move(worker.error()));
        d.workers.push_back(std::move(*worker));
    }
    return d;
}

namespace {

// Joins `thread` unless `deadline` passes first; one still running then is left to end with the
// process (a warning says so).
void join_by(std::optional<util::JoinHandle>& thread, std::chrono::steady_clock::time_point deadline) {
    if (!thread || !thread->joinable()) return;
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    if (auto ended = thread->join_within(std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
        if (!*ended) logger()->warn("{}", ended->error().full());
    } else {
        logger()->warn("thread '{}' did not stop in time; the process ends without waiting for it", thread->name());
        thread->detach();
    }
    thread.reset();
}

}  // namespace

Daemon::~Daemon() {
    if (stop && !stopped) daemon::stop(*this);
}

void stop(Daemon& d) {
    if (d.stopped) return;
    d.stopped = true;
    d.stop->store(true);
    if (d.recorder_thread) {
        auto thread = std::move(*d.recorder_thread);
        d.recorder_thread.reset();
        (void)thread.join();  // a recorder that panicked has nothing more to give
    }
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    // The recorder's last events (its meeting saved and queued) are handled first.
    join_by(d.events_thread, deadline);
    if (d.queue) {
        for (const auto& dir : d.queue->close()) mark_interrupted(dir);
    }
    if (d.processing) {
        std::vector<std::string> running;
        {
            std::lock_guard lock(d.processing->mutex);
            running = d.processing->ids;
        }
        for (const auto& id : running) activity::cancel(id);
    }
    for (auto& worker : d.workers) {
        std::optional<util::JoinHandle> held(std::move(worker));
        join_by(held, deadline);
    }
    d.workers.clear();
    join_by(d.cleanup_thread, deadline);
    (void)daemon_files::write_json_daemon_state(paths::daemon_state_file(), bare_state(0, "stopped", std::nullopt));
    logger()->info("Sorvik stopped");
}

Status run_guarded(ServiceOptions options) {
    if (!SORVIK_TRY(lock_file())) return fail_msg("Sorvik is already running (see `sorvik status`)");
    // Before the service starts: a stop request that comes as soon as the state file names us
    // must still end the service cleanly, not by the signal's default action.
    if (g_stop_pipe[0] < 0 && ::pipe2(g_stop_pipe, O_CLOEXEC) != 0)
        return fail(ErrorChain::os_errno(errno).context("creating the stop signal's pipe"));
    winsys::on_stop_signals(on_stop_signal, false);
    auto d = SORVIK_TRY(run(std::move(options)));
    wait_for_stop_signal();
    stop(d);
    return {};
}

Status control_command(std::string_view command) {
    if (!daemon_files::read_state()) return fail_msg("Sorvik is not running (start it with `sorvik` or `sorvik daemon`)");
    if (command == "resume") return daemon_files::set_paused(false);
    if (command == "pause") return daemon_files::set_paused(true);
    return daemon_files::send_command(command);
}

}  // namespace sorvik::daemon
