#include "recorder/machine.hpp"

namespace sorvik::recorder {

namespace {

float seconds_between(Instant since, Instant now) { return std::chrono::duration<float>(now - since).count(); }

Transition on_command(const Machine& m, const CommandSeen& c) {
    Machine n = m;
    if (c.command == "stop") {
        if (has_open_meeting(m)) {
            n = Machine{.auto_start_blocked = true};
            return {n, Effect::FinishStoppedByUser};
        }
        // The user refused the meeting that was about to start: it must not start a moment later.
        if (m.phase == Phase::Arming) n = Machine{.auto_start_blocked = true};
        return {n, Effect::None};
    }
    if (c.command == "start") {
        if (has_open_meeting(m)) {
            n.manual = true;
            return {n, Effect::None};
        }
        n.phase = Phase::Recording;
        n.since = {};
        n.manual = true;
        return {n, Effect::StartManual};
    }
    return {n, Effect::None};
}

Transition on_observation(const Machine& m, const Observation& o, Instant now, const Timing& t) {
    Machine n = m;
    if (!o.meeting_app_present) n.auto_start_blocked = false;
    const bool paused_off = !o.auto_on && o.paused;
    switch (m.phase) {
        case Phase::Idle:
        case Phase::Arming: {
            if (o.auto_on && !n.auto_start_blocked && o.meeting_app_present) {
                const Instant since = m.phase == Phase::Arming ? m.since : now;
                if (seconds_between(since, now) >= t.start_delay_secs) {
                    n.phase = Phase::Recording;
                    n.since = {};
                    n.manual = false;
                    return {n, Effect::StartAuto};
                }
                n.phase = Phase::Arming;
                n.since = since;
                return {n, Effect::None};
            }
            n.phase = Phase::Idle;
            n.since = {};
            return {n, Effect::None};
        }
        case Phase::Recording:
            if (paused_off && !m.manual) {
                return {Machine{.auto_start_blocked = n.auto_start_blocked}, Effect::FinishPaused};
            }
            if (!o.meeting_app_present && !m.manual) {
                n.phase = Phase::Cooldown;
                n.since = now;
                return {n, Effect::EnterCooldown};
            }
            return {n, Effect::Capture};
        case Phase::Cooldown:
            if (!m.manual && (!o.meeting_app_present || paused_off)) {
                if (paused_off || seconds_between(m.since, now) >= t.stop_grace_secs) {
                    return {Machine{.auto_start_blocked = n.auto_start_blocked}, Effect::FinishEnded};
                }
                return {n, Effect::None};
            }
            n.phase = Phase::Recording;
            n.since = {};
            return {n, Effect::Resume};
    }
    return {n, Effect::None};
}

}  // namespace

bool has_open_meeting(const Machine& m) { return m.phase == Phase::Recording || m.phase == Phase::Cooldown; }

Transition next(const Machine& m, const Event& event, Instant now, const Timing& timing) {
    if (const auto* c = std::get_if<CommandSeen>(&event)) return on_command(m, *c);
    if (const auto* o = std::get_if<Observation>(&event)) return on_observation(m, *o, now, timing);
    if (std::holds_alternative<TrackFailed>(event)) {
        if (!has_open_meeting(m)) return {m, Effect::None};
        return {Machine{.auto_start_blocked = true}, Effect::FinishTrackFailed};
    }
    // A failed start leaves nothing open; the next tick arms afresh and waits the whole delay.
    return {Machine{.auto_start_blocked = m.auto_start_blocked}, Effect::None};
}

std::string_view reason_of(Effect finish) {
    switch (finish) {
        case Effect::FinishStoppedByUser:
            return kStoppedByUser;
        case Effect::FinishPaused:
            return kPausedReason;
        case Effect::FinishEnded:
            return kMeetingEnded;
        case Effect::FinishTrackFailed:
            return kTrackFailed;
        default:
            return kDaemonStopped;
    }
}

bool keep_recording(double audible_secs, double longest_secs, float min_duration_secs, std::string_view reason) {
    const double min = static_cast<double>(min_duration_secs);
    return audible_secs >= 1.0 &&
           (audible_secs >= 8.0 || longest_secs >= min || (reason == kStoppedByUser && longest_secs >= 3.0));
}

}  // namespace sorvik::recorder
