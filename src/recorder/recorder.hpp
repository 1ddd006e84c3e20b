// The recorder: one object that decides, tick by tick, whether a meeting is being recorded. It
// watches which applications hold the microphone (through its audio back-end), obeys the "start"
// and "stop" commands of the control file, opens a meeting with its two track writers, keeps the
// meeting's capture healthy while it runs, finishes it under the keep rule, and publishes its
// state in "daemon-state.json" at every tick.
//
// Decisions are made by the state machine of machine.hpp; this object carries out its effects.
// Time comes from an injected clock, so arming, grace, retries and silence checks are tested
// without waiting.
//
// Thread-safety: a Recorder and everything it holds (its back-end, the open meeting, the capture
// stream handles and the writers) belong to the one thread that runs its loop. Shared with other
// threads: the event sender, the ProcessingList (copied under its lock) and the level meters.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "audio/backend.hpp"
#include "audio/writer.hpp"
#include "config/config.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "recorder/machine.hpp"
#include "util/channel.hpp"
#include "util/stop.hpp"

namespace sorvik::recorder {

// ---- What the recorder shares -------------------------------------------------------------------

struct Started {
    std::filesystem::path dir;
    std::string app;  // the triggering application's display name, or "Manual recording"
};
struct Finished {
    std::filesystem::path dir;
    double duration_secs = 0;
    bool kept = false;  // false: the folder was removed
    // Kept, but its record could not be written (the text for the user): on disk the meeting
    // still says "recording" until a later tick saves it (every tick tries again) or the next
    // start recovers it. A Finished without this follows once the record is saved.
    std::optional<std::string> save_error;
};
struct Warning {
    std::string message;
};
using RecorderEvent = std::variant<Started, Finished, Warning>;
using EventSender = util::Sender<RecorderEvent>;

// The ids of the meetings a worker of this process is processing, in the order the runs began.
struct ProcessingListData {
    std::mutex mutex;
    std::vector<std::string> ids;
};
using ProcessingList = std::shared_ptr<ProcessingListData>;

// The level meters of the meeting this process records, for the window's recorder panel: the
// latest peak (0..1, the largest input magnitude of the writer's last publication, about every
// 100 ms) of the microphone and of the computer audio. A meter is absent while its track is not
// being written; both are absent when no meeting is open in this process. Any thread; the slot is
// read under its lock and the peaks are read from the writers' atomic counters.
struct LevelMeters {
    std::optional<float> mic;
    std::optional<float> system;
    friend bool operator==(const LevelMeters&, const LevelMeters&) = default;
};
LevelMeters level_meters();

// ---- Time -----------------------------------------------------------------------------------------

struct RecorderClock {
    std::function<Instant()> now;
    std::function<model::DateTime()> wall;
    std::function<void(std::chrono::milliseconds)> sleep;
};
RecorderClock system_clock();

inline constexpr std::chrono::seconds kSilentMicDelay{15};
inline constexpr std::chrono::seconds kMicRetry{2};
inline constexpr std::chrono::seconds kSystemRetry{15};
inline constexpr std::chrono::seconds kSystemSilenceAfter{120};
inline constexpr std::uint64_t kMicSignalSamples = 100;
// How long the last list of the applications using the microphone stands in for a query that
// fails: a passing failure stops no stream, while an audio server that stays away ends the
// meeting by the usual rules (the applications count as gone) with the failure as last error.
inline constexpr std::chrono::seconds kStaleMicUsers{10};

// The tick length the settings ask for, limited to 200..5000 ms.
std::chrono::milliseconds tick_interval(std::uint64_t poll_interval_ms);

inline constexpr std::string_view kDefaultSilenceHint =
    "Check that it isn't muted (mute key, the system sound settings) and that the meeting app uses a real microphone.";

// ---- The open meeting -------------------------------------------------------------------------------

// What the running system stream was opened with; nothing while none was opened.
using SystemRequest = std::optional<audio::SystemCaptureRequest>;

struct ActiveMeeting {
    audio::TrackWriter mic_writer;
    std::optional<audio::TrackWriter> system_writer;
    meeting::MeetingEntry meeting;
    std::optional<std::uint32_t> followed_pid;
    Instant start_instant{};
    Instant mic_retry_at{};
    Instant system_retry_at{};
    std::optional<Instant> mic_opened_at;
    std::uint64_t signal_at_open = 0;
    model::DateTime started_at;
    std::set<std::string> apps;
    std::unique_ptr<audio::CaptureStream> mic_stream;
    std::set<std::string> tried_devices;  // "" stands for the default input
    std::unique_ptr<audio::CaptureStream> system_stream;
    std::set<std::uint32_t> target_pids;
    bool mic_silence_warned = false;
    bool system_silence_warned = false;
    std::optional<audio::EndpointRef> open_device;
    std::optional<audio::EndpointRef> failed_device;
    SystemRequest system_request;
};

// ---- The recorder -------------------------------------------------------------------------------

class Recorder {
public:
    // Remembers the control file's nonce as already seen (0 when it cannot be read), so a command
    // written before the recorder started is never replayed.
    static Recorder open(config::Config config, std::unique_ptr<audio::AudioBackend> backend, EventSender events,
                         ProcessingList processing, RecorderClock clock = system_clock());

    Recorder(Recorder&&) noexcept;
    Recorder& operator=(Recorder&&) = delete;
    ~Recorder();

    // One tick without the sleep that follows it.
    void tick();
    // Finishes the open meeting (nothing when none is open) with `reason` under the keep rule;
    // the machine is then idle.
    void finish_meeting(std::string_view reason);
    // Publishes the state file and the level meters.
    void write_state();
    // Called on the recorder's thread with every state record it publishes, after the write (an
    // in-process reader that must see each one, where a reader of the file may miss a short-lived
    // record).
    void set_state_observer(std::function<void(const daemon_files::DaemonState&)> observer) {
        state_observer_ = std::move(observer);
    }

    const Machine& machine() const { return machine_; }
    const ActiveMeeting* meeting() const { return meeting_ ? &*meeting_ : nullptr; }
    const std::optional<std::string>& last_error() const { return last_error_; }
    const config::Config& config() const { return config_; }
    std::uint64_t last_nonce() const { return last_nonce_; }
    const RecorderClock& clock() const { return clock_; }
    daemon_files::DaemonState state_record();

private:
    Recorder(config::Config config, std::unique_ptr<audio::AudioBackend> backend, EventSender events,
             ProcessingList processing, RecorderClock clock);

    void reload_settings_if_changed();
    // The applications of this tick that count as meeting applications.
    std::vector<audio::AudioApp> meeting_apps();
    Status start_meeting(const std::vector<audio::AudioApp>& apps, bool manual);
    void capture_session(const std::vector<audio::AudioApp>& apps);
    std::optional<audio::EndpointRef> choose_microphone(const audio::AudioApp* preferred,
                                                        const std::vector<audio::AudioApp>& apps);
    void meeting_event(std::string text);
    void log_meeting_event(ActiveMeeting& m, std::string text);
    // Carries out a transition: the machine takes its next state and the effect runs.
    void apply(const Transition& t, const std::vector<audio::AudioApp>& apps, std::optional<ErrorChain>& start_error);
    void stop_streams();
    void warn(std::string text);

    config::Config config_;
    std::unique_ptr<audio::AudioBackend> backend_;
    EventSender events_;
    ProcessingList processing_;
    RecorderClock clock_;
    std::optional<std::string> last_error_;
    Machine machine_;
    std::optional<ActiveMeeting> meeting_;
    std::uint64_t last_nonce_ = 0;
    bool last_paused_ = false;
    std::vector<audio::AudioApp> last_apps_;
    // When the applications were last listed; none before the first answer or while the query
    // has failed for longer than kStaleMicUsers.
    std::optional<Instant> last_apps_at_;
    // The last error came from writing a recording (a track or a record): it goes once a
    // recording is saved whole again.
    bool write_error_shown_ = false;
    // Finished recordings whose record could not be saved yet, tried again at every tick.
    struct UnsavedRecord {
        meeting::MeetingEntry meeting;
        std::function<void(model::MeetingMeta&)> finish;
        double duration_secs = 0;
    };
    std::vector<UnsavedRecord> unsaved_;
    void save_unsaved();
    std::unique_ptr<config::Watcher> watcher_;
    std::function<void(const daemon_files::DaemonState&)> state_observer_;
};

// The tracks of a meeting folder as their files hold them, headers repaired first: each kind's
// file name, the rate of its header and its whole frames over that rate. A header lost entirely
// (zeroed, or a rate of 0) is rebuilt from the rate the record noted when the recording began.
// Files that cannot be opened or still hold no readable header are left out.
struct MeasuredTracks {
    std::vector<model::TrackInfo> tracks;
    double longest_secs = 0;
    // A left-out file holds bytes past a header's size: audio that could not be measured.
    bool unreadable_audio = false;
};
MeasuredTracks measure_tracks(const meeting::MeetingEntry& m);

// The warning a stopped track writer gives the user: the full disk said as such, any other
// failure with its message.
std::string track_failure_text(const ErrorChain& error);
// The user's text when a finished recording's record could not be written.
std::string record_failure_text(const ErrorChain& error);

// Removes the room an open meeting keeps in its folder (a file of its own) for its final record;
// nothing when there is none. Recovery calls it for the meetings a dead recorder left.
void release_reserved_room(const std::filesystem::path& dir);

// Runs ticks until `stop` is set, then finishes the open meeting with "daemon stopped" and writes
// the state once more. Sleeps in pieces of at most 100 ms, checking the flag before each (a flag a
// signal handler sets can notify nobody).
void daemon_loop(Recorder& recorder, const std::atomic<bool>& stop);
// The same, waiting out each tick on `stop` itself: it wakes for the next tick or the request.
void daemon_loop(Recorder& recorder, const util::StopSignal& stop);

}  // namespace sorvik::recorder
