/*
 * Drives the recorder's decisions as plain functions: next() takes a machine, an event, a time and
 * the timing, and returns the following machine with the effect to carry out. No clock, thread or
 * audio is involved, since the tests pass in the times themselves. The table covers single steps,
 * the tests after it chain several by feeding each result's machine into the next call. The last
 * test covers the separate rule that decides whether a finished recording is kept.
 */
#include "recorder/machine.hpp"

#include <gtest/gtest.h>

namespace sorvik::recorder {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 1000s;
// The rows below sit on both sides of these limits: 2.9 s of arming still holds and 3 s starts, 19
// s of cooldown waits and 20 s ends.
const Timing timing{.start_delay_secs = 3.0f, .stop_grace_secs = 20.0f};

// These builders set just the fields a phase needs and leave the rest at their defaults. As
// expected values they therefore also state that a transition leaves no manual mark or block
// behind.
Machine idle() { return Machine{}; }
Machine arming(Instant since) { return Machine{.phase = Phase::Arming, .since = since}; }
Machine recording(bool manual = false) { return Machine{.phase = Phase::Recording, .manual = manual}; }
Machine cooldown(Instant since, bool manual = false) {
    return Machine{.phase = Phase::Cooldown, .since = since, .manual = manual};
}
// Works on a copy and can mark a machine in any phase. The block keeps an application that still
// holds the microphone from starting another meeting.
Machine blocked(Machine m) {
    m.auto_start_blocked = true;
    return m;
}

Observation present(bool auto_on = true) { return {.auto_on = auto_on, .paused = false, .meeting_app_present = true}; }
Observation absent() { return {.auto_on = true, .paused = false, .meeting_app_present = false}; }
// Differs from disabled() in the paused flag alone, and that flag decides the outcome: an
// automatic recording ends when paused but goes on when merely disabled.
Observation paused(bool app) { return {.auto_on = false, .paused = true, .meeting_app_present = app}; }
// Recording disabled (or onboarding unfinished): not automatic, but not paused either.
Observation disabled(bool app) { return {.auto_on = false, .paused = false, .meeting_app_present = app}; }

// Each row is one call of next() with its own starting machine, so rows do not depend on their
// order, and the text in the first field names the row that failed.
TEST(RecorderMachine, TransitionTable) {
    struct Case {
        const char* what;
        Machine from;
        Event event;
        Instant now;
        Transition expected;
    };
    // A user's stop sets the block from arming, recording and cooldown, but not from idle, where
    // there is nothing to stop. A failed track sets it too, while a failed start returns to a
    // plain idle machine.
    const Case cases[] = {
        {"idle arms when a meeting app takes the microphone", idle(), present(), t0, {arming(t0), Effect::None}},
        {"arming holds before the delay", arming(t0), present(), t0 + 2900ms, {arming(t0), Effect::None}},
        {"arming starts at the delay", arming(t0), present(), t0 + 3s, {recording(), Effect::StartAuto}},
        {"arming forgotten when the app leaves", arming(t0), absent(), t0 + 1s, {idle(), Effect::None}},
        {"arming forgotten when not automatic", arming(t0), disabled(true), t0 + 5s, {idle(), Effect::None}},
        {"blocked idle does not arm", blocked(idle()), present(), t0, {blocked(idle()), Effect::None}},
        {"a free microphone clears the block", blocked(idle()), absent(), t0, {idle(), Effect::None}},
        {"start while idle is manual", idle(), CommandSeen{"start"}, t0, {recording(true), Effect::StartManual}},
        {"start while arming is manual", arming(t0), CommandSeen{"start"}, t0, {recording(true), Effect::StartManual}},
        {"start while recording takes the meeting over", recording(), CommandSeen{"start"}, t0,
         {recording(true), Effect::None}},
        {"stop while recording ends and blocks", recording(), CommandSeen{"stop"}, t0,
         {blocked(idle()), Effect::FinishStoppedByUser}},
        {"stop in cooldown ends and blocks", cooldown(t0), CommandSeen{"stop"}, t0,
         {blocked(idle()), Effect::FinishStoppedByUser}},
        {"stop while arming cancels the start", arming(t0), CommandSeen{"stop"}, t0, {blocked(idle()), Effect::None}},
        {"stop while idle changes nothing", idle(), CommandSeen{"stop"}, t0, {idle(), Effect::None}},
        {"other commands are ignored", recording(), CommandSeen{"show:x"}, t0, {recording(), Effect::None}},
        {"recording goes on while the app holds the microphone", recording(), present(), t0,
         {recording(), Effect::Capture}},
        {"pausing ends an automatic meeting", recording(), paused(true), t0, {idle(), Effect::FinishPaused}},
        {"pausing leaves a manual meeting running", recording(true), paused(true), t0,
         {recording(true), Effect::Capture}},
        {"disabling does not end an open meeting", recording(), disabled(true), t0, {recording(), Effect::Capture}},
        {"the app letting go starts the cooldown", recording(), absent(), t0, {cooldown(t0), Effect::EnterCooldown}},
        {"a manual meeting never cools down", recording(true), absent(), t0, {recording(true), Effect::Capture}},
        {"cooldown waits for the grace", cooldown(t0), absent(), t0 + 19s, {cooldown(t0), Effect::None}},
        {"cooldown ends at the grace", cooldown(t0), absent(), t0 + 20s, {idle(), Effect::FinishEnded}},
        {"a paused recorder ends the cooldown at once", cooldown(t0), paused(true), t0,
         {idle(), Effect::FinishEnded}},
        {"the app coming back resumes", cooldown(t0), present(), t0 + 5s, {recording(), Effect::Resume}},
        {"start in cooldown resumes as manual", cooldown(t0, true), absent(), t0, {recording(true), Effect::Resume}},
        {"a failed start leaves nothing open", recording(true), StartFailed{}, t0, {idle(), Effect::None}},
        {"a failed track ends the meeting and blocks", recording(true), TrackFailed{}, t0,
         {blocked(idle()), Effect::FinishTrackFailed}},
        {"a failed track ends a cooldown too", cooldown(t0), TrackFailed{}, t0,
         {blocked(idle()), Effect::FinishTrackFailed}},
        {"a failed track without a meeting changes nothing", arming(t0), TrackFailed{}, t0, {arming(t0), Effect::None}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next(c.from, c.event, c.now, timing), c.expected) << c.what;
    }
}

TEST(RecorderMachine, NonPositiveDelayStartsOnTheArmingTickAndZeroGraceNeverEndsOnTheSameTick) {
    // Zero delay and zero grace are not treated alike: the start may happen in the call that would
    // have armed, but the end needs one more call after the cooldown is entered.
    const Timing instant{.start_delay_secs = 0.0f, .stop_grace_secs = 0.0f};
    EXPECT_EQ(next(idle(), present(), t0, instant).effect, Effect::StartAuto);
    // A negative delay acts like zero. The grace is left at its default because it plays no part
    // in a start.
    EXPECT_EQ(next(idle(), present(), t0, Timing{.start_delay_secs = -1.0f}).effect, Effect::StartAuto);

    const auto cooled = next(recording(), absent(), t0, instant);
    EXPECT_EQ(cooled.effect, Effect::EnterCooldown);
    // Feeds the cooling machine back in one second later; with a grace of zero any later absent
    // tick is enough to finish.
    EXPECT_EQ(next(cooled.next, absent(), t0 + 1s, instant).effect, Effect::FinishEnded);
}

TEST(RecorderMachine, AfterAUserStopTheSameMeetingAppStartsNothingUntilItLetsGo) {
    // The stop leaves an idle, blocked machine, and t.next carries that block through the calls
    // that follow.
    auto t = next(recording(), CommandSeen{"stop"}, t0, timing);
    t = next(t.next, present(), t0, timing);
    // Nine ticks reach t0 + 9 s, well past the 3 s delay, so staying idle is due to the block and
    // not to a delay still running.
    for (int i = 1; i < 10; ++i) t = next(t.next, present(), t0 + std::chrono::seconds(i), timing);
    EXPECT_EQ(t.next.phase, Phase::Idle);
    // A single tick without the application lifts the block but arms nothing; the next tick that
    // sees the application does.
    t = next(t.next, absent(), t0 + 11s, timing);
    t = next(t.next, present(), t0 + 12s, timing);
    EXPECT_EQ(t.next.phase, Phase::Arming);
}

// The rows fit this order: under 1 s of audible sound is never enough. From there a recording is
// kept if its length reaches the minimum, if it has 8 s of audible sound, or if the user stopped
// it and it lasted 3 s.
TEST(RecorderKeepRule, ThresholdTable) {
    struct Case {
        double audible;
        double longest;
        float min;
        std::string_view reason;
        bool kept;
    };
    // Neighbouring rows change one value across a limit, such as 7.99 and 8.0 audible seconds or
    // 2.99 and 3.0 seconds of length, so a changed comparison fails a row of its own.
    const Case cases[] = {
        {0.9, 3600, 20, kMeetingEnded, false},   // almost no speech discards even an hour
        {1.0, 3600, 20, kMeetingEnded, true},    // exactly 1 s of audible audio is enough with the length
        {0.99, 25, 20, kStoppedByUser, false},
        {8.0, 5, 20, kMeetingEnded, true},       // 8 s of speech keep a short recording
        {7.99, 5, 20, kMeetingEnded, false},
        {3.0, 25, 20, kMeetingEnded, true},      // the length reaches the minimum
        {3.0, 25, 30, kMeetingEnded, false},
        {3.0, 25, 30, kStoppedByUser, true},     // the user's stop allowance
        {3.0, 3.0, 30, kStoppedByUser, true},
        {3.0, 2.99, 30, kStoppedByUser, false},
        {3.0, 25, 30, kPausedReason, false},     // only the exact user-stop reason gets it
        {3.0, 25, 30, kDaemonStopped, false},
        {3.0, 25, 30, "Stopped by user", false},
        {2.0, 19.99, 20, kMeetingEnded, false},
        {2.0, 20.0, 20, kMeetingEnded, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_recording(c.audible, c.longest, c.min, c.reason), c.kept)
            << c.audible << " audible, " << c.longest << " longest, min " << c.min << ", " << c.reason;
    }
}

}  // namespace
}  // namespace sorvik::recorder
