// The background service: the single-instance lock "daemon.lock", the start of the service with
// its threads ("recorder", "events", "worker-N", "cleanup"), the recovery of meetings a dead
// recorder left behind, the processing workers and the "events" thread, desktop notifications,
// and the commands that run the service (`daemon`) or steer it (`start`, `stop`, `pause`,
// `resume`).
//
// Every thread the service starts is its own: stop cancels the running jobs and joins them all.
//
// Thread-safety: run, stop and run_guarded are called by the host's thread. The notifier and the
// pipeline are called from the "events" thread and from every worker at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/backend.hpp"
#include "base/error.hpp"
#include "base/fd.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "meeting/processing_marker.hpp"
#include "recorder/recorder.hpp"
#include "util/channel.hpp"
#include "util/stop.hpp"
#include "util/thread.hpp"

namespace sorvik::daemon {

// ---- Notifications ------------------------------------------------------------------------------

// Shows one desktop notification under the application name "Sorvik".
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Status show(const std::string& title, const std::string& body) = 0;
};

// Each notification becomes one info line ("notification: {title}: {body}").
std::shared_ptr<Notifier> log_notifier();
// Through the desktop's notification service when the session bus has one, else the log line of
// log_notifier. A service that refuses a notification is the failure.
std::shared_ptr<Notifier> desktop_notifier();

// Shows the notification; a failure is one debug line ("notification failed: {}") and nothing
// else. Never blocks longer than the notifier takes.
void notify(Notifier& notifier, const std::string& title, const std::string& body);

// ---- Processing -------------------------------------------------------------------------------

using StopFlag = std::shared_ptr<util::StopSignal>;

struct RunOptions {
    bool transcribe = true;
    bool analyze = true;
};
using ProgressFn = std::function<void(std::string_view step, double fraction)>;

// How a worker processes one meeting. The pipeline takes the meeting's lock itself and keeps the
// meeting's status, error text and "log.txt" up to date; a cancelled run fails with an error
// that holds ErrorKind::Cancelled.
class Pipeline {
public:
    virtual ~Pipeline() = default;
    virtual Status process_meeting(const config::Config& config, const meeting::MeetingEntry& m,
                                   const RunOptions& options, const ProgressFn& progress) = 0;
};

// meeting id -> (step text, fraction) of the meetings the workers are processing.
struct ProcessingProgressData {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, double>> steps;
};
using ProcessingProgress = std::shared_ptr<ProcessingProgressData>;

using QueueSender = util::Sender<std::filesystem::path>;
// Every worker takes from the one receiver in turn, so each folder goes to exactly one worker.
// Closing it ends the workers' waits: they take nothing more, and the caller gets the folders
// still queued.
class SharedQueue {
public:
    explicit SharedQueue(util::Receiver<std::filesystem::path> r) : rx_(std::move(r)) {}
    // The next folder; nothing once the queue is closed, or empty with no sender left.
    std::optional<std::filesystem::path> take();
    std::vector<std::filesystem::path> close();

private:
    std::mutex mutex_;
    util::Receiver<std::filesystem::path> rx_;
    std::atomic<bool> closed_{false};
};

// The error a meeting whose processing the service's stop interrupted (or that it had queued and
// not begun) carries until its next start processes it again.
inline constexpr std::string_view kInterrupted = "interrupted; retrying";
// Notes the error on the meeting in `dir` (its status is left as its files make it).
void mark_interrupted(const std::filesystem::path& dir);

// Workers: 0 means 4, anything else at most 16.
std::size_t worker_count(std::uint64_t parallel_jobs);

// The body of "events": notifications of started, saved and discarded recordings and of capture
// warnings (at most one per 600 s, shown even with notifications off), and kept recordings put on
// the processing queue while automatic transcription is on. Returns once the recorder's sender is
// gone and every event is handled.
void event_thread(util::Receiver<recorder::RecorderEvent> events, QueueSender queue, std::shared_ptr<Notifier> notifier,
                  std::function<recorder::Instant()> now);

// The body of "worker-N". Without a pipeline a queued meeting is marked as waiting for processing
// instead of being processed. A run that ends cancelled while `stop` is set was interrupted by the
// service's stop: the meeting is marked for the next start (mark_interrupted).
void processing_worker(std::shared_ptr<SharedQueue> queue, recorder::ProcessingList list, ProcessingProgress progress,
                       std::shared_ptr<Pipeline> pipeline, std::shared_ptr<Notifier> notifier, StopFlag stop);

// ---- Recovery -----------------------------------------------------------------------------------

// Meetings a dead recorder left "recording": headers repaired (rebuilt from the record's track
// format when lost), tracks measured, "recorded" when any track holds audio (their folders are
// returned, newest first), removed only when none holds a single sample.
// Does nothing while another live process runs a recorder (its state file is fresh). Never fails.
std::vector<std::filesystem::path> recover_interrupted(const config::Config& config);

// What the service's start does with a meeting a run left unfinished (its status says it was
// being processed, or it carries kInterrupted).
enum class Resume {
    Requeue,            // processed again
    RequeueAfterCrash,  // processed again once, with the crash counted in its marker
    Fail,               // set to failed: running it again would end this process too
    Skip,               // another live process works on it
};
// `crash_note`: the crash handlers left the meeting's crash note. `marker`: its processing
// marker, and whether the process it names still runs. A run that ended its process (a marker
// naming a process that is gone) is retried once; when the retried run ends its process too,
// the meeting fails.
Resume resume_decision(bool crash_note, const std::optional<meeting::ProcessingMarker>& marker, bool marker_alive);

// The error of a meeting whose retried processing ended the process again.
inline constexpr std::string_view kProcessingEndedTwice =
    "processing this meeting ended Sorvik twice; it is not retried by itself (process it again by hand)";

// ---- The service ----------------------------------------------------------------------------------

using BackendFactory = std::function<Result<std::unique_ptr<audio::AudioBackend>>()>;

struct ServiceOptions {
    BackendFactory open_backend;
    std::shared_ptr<Notifier> notifier;  // null: desktop_notifier()
    std::shared_ptr<Pipeline> pipeline;  // null: none in this build
    bool start_watchdog = true;
};

// The service's handle: what it shares with its host and every thread it started, which stop
// joins. Dropping a handle that was not stopped stops the service.
struct Daemon {
    Daemon() = default;
    Daemon(Daemon&&) noexcept = default;
    Daemon& operator=(Daemon&&) = delete;
    ~Daemon();

    StopFlag stop;
    bool stopped = false;
    ProcessingProgress progress;
    std::optional<util::JoinHandle> recorder_thread;
    std::optional<util::JoinHandle> events_thread;
    std::vector<util::JoinHandle> workers;
    std::optional<util::JoinHandle> cleanup_thread;
    std::shared_ptr<SharedQueue> queue;
    recorder::ProcessingList processing;
};

// How long stop waits for the threads after the recorder: the workers' cancelled runs end within
// a second or two; one stuck in a call nothing can interrupt is left behind after this.
inline constexpr std::chrono::seconds kStopLimit{10};

// "daemon.lock" held for as long as the handle lives.
class ServiceLock {
public:
    explicit ServiceLock(base::Fd fd) : fd_(std::move(fd)) {}

private:
    base::Fd fd_;
};

// Takes "daemon.lock" in the data folder (creating both when missing) for the handle's lifetime:
// nothing when another process, or another handle in this one, holds it. Never waits.
Result<std::optional<ServiceLock>> try_lock();

// Takes "daemon.lock" in the data folder (creating both when missing): true when this process
// now holds it until it ends, false when another process does. Never waits.
Result<bool> lock_file();

// Starts the service and returns once its threads run. Fails with the settings' error before
// anything starts, or with the system's error when a thread cannot be created.
Result<Daemon> run(ServiceOptions options);

// Stops the service: the recorder finishes its meeting, the "events" thread its events; the queue
// is closed (folders not yet begun are marked for the next start), the running jobs are
// cancelled through the activity registry and the workers and "cleanup" joined, within
// kStopLimit of the recorder's end; then the "stopped" record.
void stop(Daemon& daemon);

// `sorvik daemon`: the lock, the service, SIGINT, SIGTERM and SIGHUP as the stop request, the stop.
Status run_guarded(ServiceOptions options);

// `start`, `stop`, `pause`, `resume`: refused while the service does not run; "pause" and
// "resume" set the paused flag, anything else is sent as a command.
Status control_command(std::string_view command);

}  // namespace sorvik::daemon
