// The recorder's decisions as plain data: the state machine that, tick by tick, arms, starts,
// cools down and ends a meeting, and the keep rule of a finished recording. No clock, file or
// audio here: the caller passes the instant and what it observed, and carries out the effect the
// transition names.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "audio/chunk.hpp"

namespace sorvik::recorder {

using Instant = audio::Instant;

enum class Phase { Idle, Arming, Recording, Cooldown };

struct Machine {
    Phase phase = Phase::Idle;
    Instant since{};      // Arming: since when; Cooldown: since when
    bool manual = false;  // the open meeting was started (or taken over) by hand
    // Set when the user stops a meeting (or refuses one that is arming); cleared on the first
    // observation in which no meeting application holds the microphone.
    bool auto_start_blocked = false;
    friend bool operator==(const Machine&, const Machine&) = default;
};

bool has_open_meeting(const Machine& m);

struct Timing {
    float start_delay_secs = 3.0f;
    float stop_grace_secs = 20.0f;
};

// A new command of the control file (its nonce changed); other texts than "start" and "stop"
// change nothing.
struct CommandSeen {
    std::string command;
};
// What a tick saw after the command: whether automatic recording is on (enabled, onboarded and
// not paused), whether the control file says paused, and whether a meeting application holds the
// microphone.
struct Observation {
    bool auto_on = false;
    bool paused = false;
    bool meeting_app_present = false;
};
// Starting the meeting that the last transition asked for failed.
struct StartFailed {};
// A track writer of the open meeting stopped on a write error (a full disk): nothing more can be
// recorded, so the meeting ends with what reached the disk, and the application that still holds
// the microphone does not start another one until it lets go.
struct TrackFailed {};

using Event = std::variant<CommandSeen, Observation, StartFailed, TrackFailed>;

enum class Effect {
    None,
    StartAuto,            // open a meeting with the tick's applications
    StartManual,          // open a manual meeting
    FinishStoppedByUser,  // "stopped by user"
    FinishPaused,         // "paused"
    FinishEnded,          // "meeting ended"
    FinishTrackFailed,    // "a track could not be written"
    EnterCooldown,        // stop both capture streams, keep the writers
    Capture,              // one capture pass of the running meeting
    Resume,               // reopen both streams at once and run a capture pass
};

struct Transition {
    Machine next;
    Effect effect = Effect::None;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// The one transition function of the recorder.
Transition next(const Machine& m, const Event& event, Instant now, const Timing& timing);

// The reason texts of the end of a meeting.
inline constexpr std::string_view kStoppedByUser = "stopped by user";
inline constexpr std::string_view kPausedReason = "paused";
inline constexpr std::string_view kMeetingEnded = "meeting ended";
inline constexpr std::string_view kDaemonStopped = "daemon stopped";
inline constexpr std::string_view kTrackFailed = "a track could not be written";
std::string_view reason_of(Effect finish);

// Whether a finished recording is worth keeping: at least 1 s of audible audio over both tracks,
// and either 8 s of it, or the longest track reaching the minimum duration, or a user's stop of a
// recording whose longest track lasts 3 s.
bool keep_recording(double audible_secs, double longest_secs, float min_duration_secs, std::string_view reason);

}  // namespace sorvik::recorder
