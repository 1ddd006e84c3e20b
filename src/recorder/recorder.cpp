#include "recorder/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "audio/devices.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "base/utf8.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "project/project.hpp"
#include "recorder/apps.hpp"
#include "storage/storage.hpp"
#include "util/log.hpp"

namespace sorvik::recorder {

namespace {

using audio::AudioApp;
using audio::EndpointRef;

auto logger() { return util::log::get("sorvik::recorder"); }

// The writers' counters of the open meeting; null while that track is not written.
struct LevelSlot {
    std::mutex mutex;
    std::shared_ptr<audio::TrackLevels> mic;
    std::shared_ptr<audio::TrackLevels> system;
};
LevelSlot& level_slot() {
    static LevelSlot slot;
    return slot;
}

// A driver can hand over an infinite sample; a non-finite peak would make the record unreadable.
float held_peak(float p) { return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f; }

// Empties the slot while it holds the meters of the writer behind `mic`.
void withdraw_level_meters(const std::shared_ptr<audio::TrackLevels>& mic) {
    auto& slot = level_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.mic != mic) return;
    slot.mic.reset();
    slot.system.reset();
}

// The meters of `meeting`'s writers, or none.
void publish_level_meters(const std::optional<ActiveMeeting>& meeting) {
    auto& slot = level_slot();
    std::lock_guard lock(slot.mutex);
    slot.mic = meeting ? meeting->mic_writer.levels : nullptr;
    slot.system = meeting && meeting->system_writer ? meeting->system_writer->levels : nullptr;
}

std::string error_text(const ErrorChain& e) { return e.full(); }

bool same_device(const std::optional<EndpointRef>& a, const std::optional<EndpointRef>& b) { return a == b; }

std::string device_name(const std::optional<EndpointRef>& d, std::string_view none) {
    return d ? d->name : std::string(none);
}

double seconds_since(Instant since, Instant now) { return std::chrono::duration<double>(now - since).count(); }

// Room kept in every open meeting's folder and given back when it is finished, so that on a disk
// the tracks filled the meeting's record and log can still be written.
constexpr off_t kReservedRoomBytes = 128 * 1024;
constexpr std::string_view kReservedRoomFile = ".reserved-room";

// A failed reservation only loses the safety margin.
void reserve_room(const std::filesystem::path& dir) {
    const auto path = dir / kReservedRoomFile;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::posix_fallocate(fd, 0, kReservedRoomBytes) != 0) ::unlink(path.c_str());
    ::close(fd);
}

}  // namespace

void release_reserved_room(const std::filesystem::path& dir) { ::unlink((dir / kReservedRoomFile).c_str()); }

namespace {

bool disk_full(const ErrorChain& error) {
    const std::string& cause = error.root();
    return cause == ErrorChain::os_errno(ENOSPC).root() || cause == ErrorChain::os_errno(EDQUOT).root();
}

}  // namespace

std::string track_failure_text(const ErrorChain& error) {
    if (disk_full(error))
        return "The disk is full, so Sorvik stopped recording. What was recorded until then is kept; free some space "
               "before the next meeting.";
    return fmt::format("Sorvik could not write the recording ({}), so it stopped. What was recorded until then is kept.",
                       error.full());
}

std::string record_failure_text(const ErrorChain& error) {
    if (disk_full(error))
        return "The disk is full, so Sorvik could not save the recording. Its audio is kept; free some space and it "
               "is saved.";
    return fmt::format("Sorvik could not save the recording ({}). Its audio is kept and it is saved as soon as it can be.",
                       error.full());
}

LevelMeters level_meters() {
    auto& slot = level_slot();
    std::lock_guard lock(slot.mutex);
    LevelMeters meters;
    if (slot.mic) meters.mic = held_peak(slot.mic->peak.load());
    if (slot.system) meters.system = held_peak(slot.system->peak.load());
    return meters;
}

RecorderClock system_clock() {
    return RecorderClock{
        .now = [] { return audio::Clock::now(); },
        .wall = [] { return model::DateTime::now(); },
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
    };
}

std::chrono::milliseconds tick_interval(std::uint64_t poll_interval_ms) {
    return std::chrono::milliseconds(std::clamp<std::uint64_t>(poll_interval_ms, 200, 5000));
}

Recorder::Recorder(config::Config config, std::unique_ptr<audio::AudioBackend> backend, EventSender events,
                   ProcessingList processing, RecorderClock clock)
    : config_(std::move(config)),
      backend_(std::move(backend)),
      events_(std::move(events)),
      processing_(std::move(processing)),
      clock_(std::move(clock)) {}

// The moved-from recorder must not think it still holds the meeting.
Recorder::Recorder(Recorder&& o) noexcept
    : config_(std::move(o.config_)),
      backend_(std::move(o.backend_)),
      events_(std::move(o.events_)),
      processing_(std::move(o.processing_)),
      clock_(std::move(o.clock_)),
      last_error_(std::move(o.last_error_)),
      machine_(o.machine_),
      meeting_(std::exchange(o.meeting_, std::nullopt)),
      last_nonce_(o.last_nonce_),
      last_paused_(o.last_paused_),
      last_apps_(std::move(o.last_apps_)),
      last_apps_at_(o.last_apps_at_),
      write_error_shown_(o.write_error_shown_),
      unsaved_(std::move(o.unsaved_)),
      watcher_(std::move(o.watcher_)),
      state_observer_(std::move(o.state_observer_)) {}
Recorder::~Recorder() {
    // A recorder dropped with a meeting open (its loop never reached the stop) still lets its
    // writers finish their files; the meeting stays "recording" for the recovery at the next start.
    if (!meeting_) return;
    withdraw_level_meters(meeting_->mic_writer.levels);
    stop_streams();
    (void)audio::join_writer(std::move(meeting_->mic_writer));
    if (meeting_->system_writer) (void)audio::join_writer(std::move(*meeting_->system_writer));
    meeting_.reset();
}

Recorder Recorder::open(config::Config config, std::unique_ptr<audio::AudioBackend> backend, EventSender events,
                        ProcessingList processing, RecorderClock clock) {
    Recorder r(std::move(config), std::move(backend), std::move(events), std::move(processing), std::move(clock));
    if (auto control = daemon_files::read_json_control(paths::daemon_control_file())) {
        r.last_nonce_ = control->nonce;
        r.last_paused_ = control->paused;
    }
    // The first look at the settings file is taken now, before the first tick.
    r.watcher_ = std::make_unique<config::Watcher>();
    return r;
}

void Recorder::reload_settings_if_changed() {
    auto reloaded = watcher_->reload_if_changed();
    if (!reloaded) return;
    if (!*reloaded) {
        logger()->warn("config reload failed: {}", reloaded->error().full());
        return;
    }
    logger()->info("config reloaded");
    config_ = std::move(**reloaded);
}

std::vector<AudioApp> Recorder::meeting_apps() {
    static constexpr std::string_view kQueryFailed = "mic activity: ";
    const Instant now = clock_.now();
    auto users = backend_->mic_users();
    if (!users) {
        last_error_ = fmt::format("{}{}", kQueryFailed, error_text(users.error()));
        // One failed query must not look like the meeting application letting go: that would stop
        // both tracks for a tick. The previous answer stands for a while, not for ever: with the
        // audio server gone, a meeting would otherwise record on long after the call ended.
        if (last_apps_at_ && now - *last_apps_at_ <= kStaleMicUsers) return last_apps_;
        if (last_apps_at_) logger()->warn("{}; counting the meeting applications as gone", *last_error_);
        last_apps_.clear();
        last_apps_at_.reset();
        return {};
    }
    if (last_error_ && last_error_->starts_with(kQueryFailed)) last_error_.reset();
    std::vector<AudioApp> apps;
    for (auto& app : *users) {
        if (is_meeting_app(config_, app.name, app.path)) apps.push_back(std::move(app));
    }
    last_apps_ = apps;
    last_apps_at_ = now;
    return apps;
}

void Recorder::save_unsaved() {
    std::erase_if(unsaved_, [&](UnsavedRecord& u) {
        std::error_code ec;
        if (!std::filesystem::is_directory(u.meeting.dir, ec)) return true;  // deleted meanwhile
        if (!meeting::update_with(u.meeting, u.finish)) return false;
        logger()->info("[{}] the finished recording's record is saved now", u.meeting.meta.id);
        if (write_error_shown_) {
            last_error_.reset();
            write_error_shown_ = false;
        }
        events_.send(Finished{u.meeting.dir, u.duration_secs, true, std::nullopt});
        return true;
    });
}

void Recorder::tick() {
    const Instant now = clock_.now();
    reload_settings_if_changed();
    save_unsaved();

    // Control. A momentarily unreadable file keeps the last nonce and paused flag: treating it as
    // nonce 0 would replay its last command once it reads again.
    std::optional<std::string> command;
    bool paused = last_paused_;
    if (auto control = daemon_files::read_json_control(paths::daemon_control_file())) {
        paused = control->paused;
        last_paused_ = paused;
        if (control->nonce != last_nonce_) {
            last_nonce_ = control->nonce;
            command = control->command;
        }
    }

    const Timing timing{config_.recording.start_delay_secs, config_.recording.stop_grace_secs};
    std::optional<ErrorChain> start_error;
    if (command) apply(next(machine_, CommandSeen{*command}, now, timing), {}, start_error);
    if (meeting_ && !start_error) {
        // A writer that stopped (a full disk) ends the meeting now: reopening streams into it
        // would record nothing, and the user must learn why the recording stopped.
        std::optional<ErrorChain> failure = audio::writer_failure(meeting_->mic_writer);
        if (!failure && meeting_->system_writer) failure = audio::writer_failure(*meeting_->system_writer);
        if (failure) {
            std::string text = track_failure_text(*failure);
            logger()->error("[{}] {}", meeting_->meeting.meta.id, failure->full());
            last_error_ = text;
            write_error_shown_ = true;
            warn(std::move(text));
            apply(next(machine_, TrackFailed{}, now, timing), {}, start_error);
        }
    }
    if (!start_error) {
        const auto apps = meeting_apps();
        const bool auto_on = config_.recording.enabled && config_.onboarded && !paused;
        apply(next(machine_, Observation{auto_on, paused, !apps.empty()}, now, timing), apps, start_error);
    }
    if (start_error) {
        logger()->error("recorder tick: {}", start_error->full());
        last_error_ = start_error->full();
    }
    write_state();
}

void Recorder::apply(const Transition& t, const std::vector<AudioApp>& apps, std::optional<ErrorChain>& start_error) {
    // Work that takes a while (opening streams, joining writers) first publishes a fresh record
    // so clients never take the recorder for dead; that record tells the state the machine is
    // still in (arming before a start, recording or cooldown before a finish), so the published
    // states follow the machine's own order.
    switch (t.effect) {
        case Effect::StartAuto:
        case Effect::StartManual: {
            write_state();
            machine_ = t.next;
            auto started = start_meeting(apps, t.effect == Effect::StartManual);
            if (!started) {
                machine_ = next(machine_, StartFailed{}, clock_.now(), {}).next;
                start_error = std::move(started.error());
            }
            return;
        }
        case Effect::FinishStoppedByUser:
        case Effect::FinishPaused:
        case Effect::FinishEnded:
        case Effect::FinishTrackFailed:
            finish_meeting(reason_of(t.effect));
            machine_ = t.next;
            return;
        default:
            break;
    }
    machine_ = t.next;
    switch (t.effect) {
        case Effect::EnterCooldown:
            stop_streams();
            meeting_event("microphone released by the meeting app; waiting before closing");
            return;
        case Effect::Capture:
            capture_session(apps);
            return;
        case Effect::Resume: {
            meeting_event("microphone in use again; resuming the same meeting");
            const Instant now = clock_.now();
            meeting_->mic_retry_at = now;
            meeting_->system_retry_at = now;
            capture_session(apps);
            return;
        }
        default:
            return;
    }
}

void Recorder::stop_streams() {
    if (!meeting_) return;
    if (meeting_->mic_stream) {
        meeting_->mic_stream->stop();
        meeting_->mic_stream.reset();
    }
    if (meeting_->system_stream) {
        meeting_->system_stream->stop();
        meeting_->system_stream.reset();
    }
}

void Recorder::warn(std::string text) { events_.send(Warning{std::move(text)}); }

void Recorder::meeting_event(std::string text) {
    if (meeting_) log_meeting_event(*meeting_, std::move(text));
}

void Recorder::log_meeting_event(ActiveMeeting& m, std::string text) {
    logger()->info("[{}] {}", m.meeting.meta.id, text);
    meeting::append_log(m.meeting, text);
    m.meeting.meta.events.push_back(model::RecEvent{seconds_since(m.start_instant, clock_.now()), std::move(text)});
}

Status Recorder::start_meeting(const std::vector<AudioApp>& apps, bool manual) {
    const std::string title = apps.empty() ? std::string("Manual recording") : meeting_app_name(apps.front());
    auto entry = SORVIK_TRY(meeting::create(config_, title, model::Recorded{}, ""));
    const auto project = std::string(base::trim_unicode_space(config_.active_project));
    const bool known_project = !project.empty() && project::load(project).has_value();
    const auto rate = std::clamp<std::uint32_t>(config_.recording.sample_rate, 8000, 48000);
    SORVIK_TRY_VOID(meeting::update_with(entry, [&](model::MeetingMeta& meta) {
        meta.apps = {title};
        if (known_project) meta.project = project;
        // Noted now, so a recovery after a power cut that zeroed the headers knows the format.
        meta.tracks = {model::TrackInfo{model::TrackKind::Mic, "mic.wav", rate, 0.0}};
        if (config_.recording.capture_system_audio)
            meta.tracks.push_back(model::TrackInfo{model::TrackKind::System, "system.wav", rate, 0.0});
    }));
    reserve_room(entry.dir);

    const Instant start = clock_.now();
    // Its age by the wall clock is not trusted for deleting it until it has run a day here.
    storage::note_recorded(entry.dir, start);
    auto mic = SORVIK_TRY(audio::spawn_writer(entry.dir / "mic.wav", rate, start));
    std::optional<audio::TrackWriter> system;
    if (config_.recording.capture_system_audio) {
        auto sys = audio::spawn_writer(entry.dir / "system.wav", rate, start);
        if (!sys) {
            (void)audio::join_writer(std::move(mic));
            return fail(std::move(sys.error()));
        }
        system = std::move(*sys);
    }
    meeting_.emplace(ActiveMeeting{
        .mic_writer = std::move(mic),
        .system_writer = std::move(system),
        .meeting = std::move(entry),
        .followed_pid = apps.empty() ? std::nullopt : std::optional(apps.front().pid),
        .start_instant = start,
        .mic_retry_at = start,
        .system_retry_at = start,
        .started_at = clock_.wall(),
        .apps = {title},
    });
    meeting_event(fmt::format("recording started ({})",
                              manual ? std::string("manual") : fmt::format("{} is using the microphone", title)));
    capture_session(apps);
    events_.send(Started{meeting_->meeting.dir, title});
    return {};
}

std::optional<EndpointRef> Recorder::choose_microphone(const AudioApp* preferred, const std::vector<AudioApp>& apps) {
    auto& m = *meeting_;
    std::vector<EndpointRef> candidates;
    if (preferred) {
        for (const auto& app : apps) {
            if (app.pid == preferred->pid && app.device) candidates.push_back(*app.device);
        }
    }
    for (const auto& app : apps) {
        if (app.device) candidates.push_back(*app.device);
    }
    std::set<std::string> loopback_ids;
    if (auto inputs = backend_->input_devices()) {
        audio::sort_capture_preference(*inputs);
        for (const auto& d : *inputs) {
            if (d.loopback) {
                loopback_ids.insert(d.id);
            } else {
                candidates.push_back(EndpointRef{d.id, d.name});
            }
        }
    }
    for (const auto& c : candidates) {
        if (m.tried_devices.contains(c.id)) continue;
        if (m.failed_device && *m.failed_device == c) continue;
        if (loopback_ids.contains(c.id)) continue;
        return c;
    }
    return std::nullopt;
}

void Recorder::capture_session(const std::vector<AudioApp>& apps) {
    auto& m = *meeting_;
    const Instant now = clock_.now();

    // A. New applications.
    for (const auto& app : apps) {
        std::string name = meeting_app_name(app);
        if (m.apps.insert(name).second) {
            m.meeting.meta.apps.assign(m.apps.begin(), m.apps.end());
            meeting_event(fmt::format("{} is also using the microphone", name));
        }
    }

    // B. Followed application.
    const AudioApp* followed = nullptr;
    if (m.followed_pid) {
        for (const auto& app : apps) {
            if (app.pid == *m.followed_pid) {
                followed = &app;
                break;
            }
        }
    }
    if (!followed && !apps.empty()) {
        followed = &apps.front();
        m.followed_pid = followed->pid;
    }

    // C. Wanted microphone.
    std::optional<EndpointRef> wanted = followed ? followed->device : std::nullopt;
    if (m.tried_devices.contains(wanted ? wanted->id : std::string())) wanted = choose_microphone(followed, apps);
    if (wanted && m.failed_device && *wanted == *m.failed_device) {
        // The application keeps asking for the device that failed: use the default input meanwhile.
        wanted.reset();
    } else {
        m.failed_device.reset();
    }

    // D. The open microphone stream.
    if (m.mic_stream) {
        const bool alive = m.mic_stream->is_alive();
        const bool keep = wanted ? (same_device(m.open_device, wanted) && alive) : alive;
        if (!keep) {
            m.mic_stream->stop();
            m.mic_stream.reset();
            const char* reason = wanted && alive ? "meeting app switched microphone"
                                                 : "microphone stream stopped (device unplugged or changed)";
            meeting_event(fmt::format("{}: now {}", reason, device_name(wanted, "default input")));
            m.mic_retry_at = now;
        }
    }

    // E. Open a microphone stream.
    if (!m.mic_stream && now >= m.mic_retry_at) {
        auto stream = backend_->open_mic(wanted, m.mic_writer.sender);
        if (stream) {
            m.mic_stream = std::move(*stream);
            meeting_event(fmt::format("mic capture: {}", m.mic_stream->description()));
            m.open_device = wanted;
            m.mic_opened_at = now;
            m.signal_at_open = m.mic_writer.levels->signal.load();
        } else {
            std::string text = fmt::format("could not open microphone {}: {}", device_name(wanted, "(default)"),
                                           error_text(stream.error()));
            meeting_event(text);
            last_error_ = std::move(text);
            m.mic_retry_at = now + kMicRetry;
            if (wanted) {
                m.failed_device = wanted;
                m.mic_retry_at = now;
            }
        }
    }

    // F. Silence check of the microphone.
    if (m.mic_opened_at) {
        const std::uint64_t signal = m.mic_writer.levels->signal.load();
        const std::uint64_t gained = signal > m.signal_at_open ? signal - m.signal_at_open : 0;
        if (!m.mic_stream || gained >= kMicSignalSamples) {
            m.mic_opened_at.reset();
        } else if (now - *m.mic_opened_at >= kSilentMicDelay) {
            m.mic_opened_at.reset();
            const std::string name = device_name(m.open_device, "default input");
            m.tried_devices.insert(m.open_device ? m.open_device->id : std::string());
            auto next_device = choose_microphone(followed, apps);
            if (next_device) {
                meeting_event(fmt::format("microphone {} gives only silence; trying {}", name, next_device->name));
                m.mic_stream->stop();
                m.mic_stream.reset();
                m.mic_retry_at = now;
            } else if (!m.mic_silence_warned) {
                m.mic_silence_warned = true;
                const std::string hint = backend_->mic_silence_hint(m.open_device).value_or(std::string(kDefaultSilenceHint));
                std::string text = fmt::format(
                    "Sorvik hears only silence from your microphone ({}), so your voice is not recorded. {}", name, hint);
                meeting_event(text);
                last_error_ = text;
                warn(std::move(text));
            }
        }
    }

    // G. The system track.
    if (!m.system_writer) return;
    audio::SystemCaptureRequest request;  // all applications
    if (config_.recording.system_audio_scope == config::SystemAudioScope::MeetingApp) {
        auto players = backend_->audio_players();
        std::optional<EndpointRef> output;
        if (players) {
            for (const auto& player : *players) {
                const std::string player_key = app_names_from_paths(player.path, player.name);
                const std::string player_name = meeting_app_name(player);
                bool matches = false;
                for (const auto& app : apps) {
                    if (app.pid == player.pid) {
                        matches = true;
                    } else {
                        const std::string key = app_names_from_paths(app.path, app.name);
                        if (!key.empty() && (player_key == key || player_name == meeting_app_name(app))) matches = true;
                    }
                    if (matches) break;
                }
                if (!matches) continue;
                m.target_pids.insert(player.pid);
                if (!output && player.device) output = player.device;
            }
        }
        if (!m.target_pids.empty()) {
            request.target_pids = std::vector<std::uint32_t>(m.target_pids.begin(), m.target_pids.end());
            if (output) {
                request.output = output;
            } else if (m.system_request && m.system_request->target_pids) {
                request.output = m.system_request->output;
            }
        }
    }
    if (m.system_stream) {
        const bool alive = m.system_stream->is_alive();
        const bool same = m.system_request && m.system_request->target_pids == request.target_pids &&
                          m.system_request->output == request.output;
        if (!(same && alive)) {
            m.system_stream->stop();
            m.system_stream.reset();
            meeting_event(alive ? "meeting app audio target changed; restarting system capture"
                                : "system audio stream stopped; restarting");
            m.system_retry_at = now;
        }
    }
    if (!m.system_stream && now >= m.system_retry_at) {
        auto stream = backend_->open_system(request, m.system_writer->sender);
        if (stream) {
            m.system_stream = std::move(*stream);
            meeting_event(fmt::format("system audio capture: {}", m.system_stream->description()));
            m.system_request = request;
        } else {
            std::string text = fmt::format("could not capture system audio: {}", error_text(stream.error()));
            meeting_event(text);
            last_error_ = text;
            warn(std::move(text));
            m.system_retry_at = now + kSystemRetry;
        }
    }
    if (!m.system_silence_warned && now - m.start_instant > kSystemSilenceAfter) {
        const double audible = static_cast<double>(m.system_writer->levels->audible.load()) /
                               static_cast<double>(m.system_writer->sample_rate);
        if (audible < 0.5) {
            m.system_silence_warned = true;
            std::string text =
                "The speaker/system track has been silent for 2 minutes. If others are talking, check the "
                "system-audio recording permission (run `sorvik doctor`).";
            meeting_event(text);
            warn(std::move(text));
        }
    }
}

void Recorder::finish_meeting(std::string_view reason) {
    if (meeting_) {
        // Joining the writers may take a moment: refresh the state record first, while the
        // machine still says how the meeting runs.
        write_state();
    }
    machine_.phase = Phase::Idle;
    machine_.since = {};
    machine_.manual = false;
    if (!meeting_) return;
    stop_streams();
    ActiveMeeting m = std::move(*meeting_);
    meeting_.reset();
    // Nothing is captured any more: the window's meters go at once, not at the next tick.
    publish_level_meters(meeting_);

    double longest = 0;
    double audible = 0;
    std::vector<model::TrackInfo> tracks;
    std::vector<std::string> writer_errors;
    const auto finish_track = [&](audio::TrackWriter writer, model::TrackKind kind, const char* file,
                                  const char* what) {
        const std::uint32_t rate = writer.sample_rate;
        auto summary = audio::join_writer(std::move(writer));
        if (!summary) {
            logger()->error("finishing {} track: {}", what, summary.error().full());
            writer_errors.push_back(fmt::format("finishing {} track: {}", what, summary.error().full()));
            return;
        }
        const double length = static_cast<double>(summary->frames) / static_cast<double>(rate);
        logger()->info("{}: {:.0f}s, {:.1f}s gap-filled", base::display(summary->path), length, summary->gap_filled_secs);
        longest = std::max(longest, length);
        audible += summary->audible_secs;
        tracks.push_back(model::TrackInfo{kind, file, rate, length});
    };
    finish_track(std::move(m.mic_writer), model::TrackKind::Mic, "mic.wav", "mic");
    if (m.system_writer) finish_track(std::move(*m.system_writer), model::TrackKind::System, "system.wav", "system");
    // The writers are done: the room kept for the record is given back to it, then the last
    // event is logged (on a full disk both need that room).
    release_reserved_room(m.meeting.dir);
    log_meeting_event(m, fmt::format("recording finished: {}", reason));

    bool kept = keep_recording(audible, longest, config_.recording.min_duration_secs, reason);
    std::optional<std::string> error;
    if (!writer_errors.empty()) {
        // A writer that failed (a full disk, the WAV size limit) left a valid file with what reached
        // the disk. Deleting the folder would lose that audio: the meeting is kept, its tracks
        // measured from the files, and the failure named in its record.
        kept = true;
        auto measured = measure_tracks(m.meeting);
        tracks = std::move(measured.tracks);
        longest = measured.longest_secs;
        error = fmt::format("the recording stopped early: {}", fmt::join(writer_errors, "; "));
    }
    if (kept) {
        std::function<void(model::MeetingMeta&)> finish =
            [tracks, longest, ended = clock_.wall(), apps = std::vector<std::string>(m.apps.begin(), m.apps.end()),
             events = m.meeting.meta.events, error](model::MeetingMeta& meta) {
                meta.tracks = tracks;
                meta.duration_secs = longest;
                meta.ended_at = meeting::end_after_start(meta.created_at, ended, longest);
                meta.apps = apps;
                meta.events = events;
                meta.status = model::MeetingStatus::Recorded;
                if (error) meta.error = error;
            };
        if (auto saved = meeting::update_with(m.meeting, finish); !saved) {
            // The meeting stays "recording" on disk: every tick tries again (space may be freed),
            // and the next start of the service recovers it. The user is told, not "saved".
            logger()->error("[{}] saving the finished recording: {}", m.meeting.meta.id, saved.error().full());
            std::string text = record_failure_text(saved.error());
            last_error_ = text;
            write_error_shown_ = true;
            unsaved_.push_back({m.meeting, std::move(finish), longest});
            events_.send(Finished{m.meeting.dir, longest, true, std::move(text)});
            return;
        }
        if (writer_errors.empty() && write_error_shown_) {
            last_error_.reset();
            write_error_shown_ = false;
        }
    } else {
        logger()->info("discarding {} ({:.0f}s, {:.1f}s of audible audio; minimum {:.0f}s)", m.meeting.meta.id, longest,
                       audible, config_.recording.min_duration_secs);
        (void)storage::remove_meeting_folder(m.meeting.dir);
    }
    events_.send(Finished{m.meeting.dir, longest, kept});
}

daemon_files::DaemonState Recorder::state_record() {
    daemon_files::DaemonState s;
    s.pid = static_cast<std::uint32_t>(::getpid());
    s.updated_at = clock_.wall();
    s.last_error = last_error_;
    if (processing_) {
        std::lock_guard lock(processing_->mutex);
        s.processing = processing_->ids;
    }
    const bool paused = daemon_files::read_control_or_default(paths::daemon_control_file()).paused;
    if (!meeting_) {
        if (!(config_.recording.enabled && config_.onboarded)) {
            s.state = "disabled";
        } else if (paused) {
            s.state = "paused";
        } else {
            s.state = machine_.phase == Phase::Arming ? "arming" : "idle";
        }
        return s;
    }
    const auto& m = *meeting_;
    s.state = machine_.phase == Phase::Cooldown ? "cooldown" : "recording";
    s.meeting_id = m.meeting.meta.id;
    s.meeting_dir = m.meeting.dir;
    s.apps.assign(m.apps.begin(), m.apps.end());
    if (m.mic_stream) s.mic = m.mic_stream->description();
    if (m.system_stream) s.system = m.system_stream->description();
    s.started_at = m.started_at;
    s.elapsed_secs = seconds_since(m.start_instant, clock_.now());
    s.mic_peak = held_peak(m.mic_writer.levels->peak.load());
    s.system_peak = m.system_writer ? held_peak(m.system_writer->levels->peak.load()) : 0.0f;
    s.manual = machine_.manual;
    return s;
}

void Recorder::write_state() {
    const auto record = state_record();
    publish_level_meters(meeting_);
    if (auto written = daemon_files::write_json_daemon_state(paths::daemon_state_file(), record); !written) {
        logger()->warn("writing daemon state: {}", written.error().full());
    }
    if (state_observer_) state_observer_(record);
}

MeasuredTracks measure_tracks(const meeting::MeetingEntry& m) {
    MeasuredTracks out;
    // The rate each track was started with, as the record noted it when the recording began.
    const auto recorded_rate = [&](model::TrackKind kind) -> std::uint32_t {
        for (const auto& t : m.meta.tracks) {
            if (t.kind == kind) return t.sample_rate;
        }
        return 0;
    };
    const auto usable = [](const Result<audio::WavReader>& reader) {
        return reader && reader->format().channels > 0 && audio::sample_rate_ok(reader->format().sample_rate);
    };
    for (const auto& [kind, path] : meeting::audio_tracks(m)) {
        (void)audio::repair_wav_header(path);
        auto reader = audio::WavReader::open(path);
        if (!usable(reader)) {
            // A header lost to a power cut: the samples after it are still there.
            if (const auto rate = recorded_rate(kind); rate != 0 && audio::rebuild_track_header(path, rate)) {
                reader = audio::WavReader::open(path);
            }
        }
        if (!usable(reader)) {
            std::error_code ec;
            const auto bytes = std::filesystem::file_size(path, ec);
            if (!ec && bytes > 44) out.unreadable_audio = true;
            continue;
        }
        const auto& format = reader->format();
        const auto frames = reader->total_samples() / format.channels;
        const double secs = static_cast<double>(frames) / static_cast<double>(format.sample_rate);
        const char* file = kind == model::TrackKind::Mic ? "mic.wav" : kind == model::TrackKind::System ? "system.wav" : "audio.wav";
        out.tracks.push_back(model::TrackInfo{kind, file, format.sample_rate, secs});
        if (!std::isnan(secs)) out.longest_secs = std::max(out.longest_secs, secs);
    }
    return out;
}

namespace {

// Ticks until `stopped`; `wait_out` spends what is left of each tick (it may return early when
// the stop is requested).
template <class Stopped, class WaitOut>
void tick_until_stopped(Recorder& recorder, Stopped stopped, WaitOut wait_out) {
    const auto& clock = recorder.clock();
    for (;;) {
        if (stopped()) {
            recorder.finish_meeting(kDaemonStopped);
            recorder.write_state();
            return;
        }
        const Instant started = clock.now();
        recorder.tick();
        const auto tick = tick_interval(recorder.config().recording.poll_interval_ms);
        const auto left = tick - std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
        if (left > std::chrono::milliseconds(0)) wait_out(left);
    }
}

}  // namespace

void daemon_loop(Recorder& recorder, const std::atomic<bool>& stop) {
    constexpr std::chrono::milliseconds kSleepPiece{100};
    tick_until_stopped(
        recorder, [&] { return stop.load(); },
        [&](std::chrono::milliseconds left) {
            while (left > std::chrono::milliseconds(0) && !stop.load()) {
                const auto piece = std::min(left, kSleepPiece);
                recorder.clock().sleep(piece);
                left -= piece;
            }
        });
}

void daemon_loop(Recorder& recorder, const util::StopSignal& stop) {
    tick_until_stopped(
        recorder, [&] { return stop.load(); }, [&](std::chrono::milliseconds left) { (void)stop.wait_for(left); });
}

}  // namespace sorvik::recorder
