/*
 * Drives a Player through its commands against a scripted platform and a clock that moves only
 * when a test moves it. A command updates the shared playback state and may open the output; the
 * test then calls poll, or invokes the stored data or error callback in the device's place, and
 * checks position, status and stream counts. Idle timeouts take effect in poll, so those tests
 * advance the clock first and poll afterwards. The last test uses SDL's dummy driver instead of
 * the fake.
 */
#include "player/player.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace sorvik::player {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;

// The player refers to the platform and, through the lambda, to this rig's clock. Both are
// therefore declared before it and outlive it, and a rig must stay at one address.
struct PlayerRig {
    FakePlatform platform;
    Instant now = Instant{} + 1000s;
    Player player{platform, [this] { return now; }};

    PlayerRig() { player.install(std::vector<std::int16_t>(16000 * 20, 1000)); }  // 20 s

    // One device buffer of `frames` frames as the platform would ask for it.
    void callback(std::size_t frames = 160) {
        // 160 frames are 10 ms at the default 16 kHz. The buffer holds floats whatever the
        // configured format, so this suits only an F32 config.
        std::vector<float> buf(frames * platform.s.config.channels);
        auto bytes = std::as_writable_bytes(std::span<float>(buf));
        platform.s.data(bytes, 0, 0);
    }
    std::optional<double> stop_at() {
        // The fields of the shared state are read under its mutex, the same one the renderer's
        // side uses.
        std::lock_guard lock(player.shared()->mutex);
        return player.shared()->stop_at;
    }
};

TEST(Player, WithoutARecordingCommandsDoNothingButSpeedSticks) {
    FakePlatform platform;
    Player p(platform);
    p.play_from(3);
    p.play_range(1, 4);
    p.seek(2);
    p.toggle();
    EXPECT_FALSE(p.poll());
    EXPECT_EQ(p.position(), 0.0);
    EXPECT_FALSE(p.duration());
    EXPECT_EQ(platform.s.opened, 0);
    p.set_speed(1.5f);
    EXPECT_EQ(p.speed(), 1.5f);
}

TEST(Player, TimesAndSpeedsAreClamped) {
    PlayerRig rig;
    Player& p = rig.player;
    struct Case {
        double seek, shown;
    };
    // Infinity goes to the start like NaN, not to the end; a finite 25 is cut to the 20 s length.
    for (const Case c : {Case{std::numeric_limits<double>::infinity(), 0}, Case{NAN, 0}, Case{-3, 0},
                         Case{25, 20}, Case{7.5, 7.5}}) {
        p.seek(c.seek);
        EXPECT_DOUBLE_EQ(p.position(), c.shown) << c.seek;
    }
    for (auto [in, out] : {std::pair{3.0f, 2.0f}, {0.1f, 0.5f}, {1.25f, 1.25f}}) {
        p.set_speed(in);
        EXPECT_EQ(p.speed(), out);
    }
    // NaN cannot be clamped to a limit, so it is ignored and the last speed from the loop stays.
    p.set_speed(NAN);
    EXPECT_EQ(p.speed(), 1.25f);
}

TEST(Player, PlayRangeShortRangeOnlySeeksAndNegativeStartClamps) {
    PlayerRig rig;
    // 5 ms is too short to play: the position moves, but no stream is opened.
    rig.player.play_range(10, 10.005);
    EXPECT_FALSE(rig.player.poll());
    EXPECT_DOUBLE_EQ(rig.player.position(), 10);
    EXPECT_EQ(rig.platform.s.opened, 0);

    rig.player.play_range(-5, 3);
    EXPECT_TRUE(rig.player.poll());
    EXPECT_EQ(rig.stop_at(), 3.0);
    EXPECT_DOUBLE_EQ(rig.player.position(), 0);
    EXPECT_TRUE(rig.player.output_started());
}

TEST(Player, SeekPastTheStopRemovesItPauseAndResumeKeepIt) {
    PlayerRig rig;
    Player& p = rig.player;
    p.play_range(2, 5);
    p.seek(4);
    EXPECT_EQ(rig.stop_at(), 5.0);
    p.toggle();  // pause
    EXPECT_FALSE(p.poll());
    p.toggle();  // resume
    EXPECT_TRUE(p.poll());
    EXPECT_EQ(rig.stop_at(), 5.0);
    // A seek exactly onto the stop already removes it; the seek to 4 above, still before it, did
    // not.
    p.seek(5);
    EXPECT_FALSE(rig.stop_at());
}

TEST(Player, ToggleNearTheEndRestarts) {
    struct Case {
        double at, resumes_at;
    };
    // With 20 s of audio, 0.05 s left counts as the end and restarts from 0, while 0.06 s left
    // resumes in place.
    for (const Case c : {Case{19.95, 0}, Case{19.94, 19.94}}) {
        PlayerRig rig;
        rig.player.seek(c.at);
        rig.player.toggle();
        EXPECT_TRUE(rig.player.poll());
        EXPECT_NEAR(rig.player.position(), c.resumes_at, 1e-9) << c.at;
    }
}

TEST(Player, IdleOutputPausesAfter400msAndClosesAfter30s) {
    PlayerRig rig;
    Player& p = rig.player;
    p.play_from(1);
    p.toggle();  // pause with toggle: output stays open
    EXPECT_TRUE(p.output_open());
    p.poll();
    // One millisecond short of the limit; the next step reaches exactly 400 ms, which is enough to
    // pause.
    rig.now += 399ms;
    p.poll();
    EXPECT_TRUE(p.output_started());
    rig.now += 1ms;
    p.poll();
    EXPECT_FALSE(p.output_started());
    EXPECT_EQ(rig.platform.s.pauses, 1);
    // A play command asks the paused stream to play again without reopening.
    p.toggle();
    EXPECT_TRUE(p.output_started());
    EXPECT_EQ(rig.platform.s.opened, 1);
    p.toggle();
    p.poll();
    // The stream is already idle here, so a single poll after the jump closes it without an
    // earlier poll at 400 ms.
    rig.now += 30s;
    p.poll();
    EXPECT_FALSE(p.output_open());
    // pause closes at once.
    p.play_from(2);
    p.pause();
    EXPECT_FALSE(p.output_open());
    EXPECT_FALSE(p.poll());
}

TEST(Player, PositionHoldsAtTheTargetThenAdvancesAndNeverGoesBack) {
    PlayerRig rig;
    Player& p = rig.player;
    p.play_from(4);
    EXPECT_DOUBLE_EQ(p.position(), 4);
    rig.callback();  // takes the seek: base 4, rate 0
    EXPECT_DOUBLE_EQ(p.position(), 4);
    // 20 buffers of 160 frames make 3200 frames, all rendered at one clock reading; the clock
    // moves only afterwards.
    for (int i = 0; i < 20; ++i) rig.callback();  // 200 ms of audio rendered
    rig.now += 100ms;
    const double moving = p.position();
    EXPECT_GT(moving, 4.0);
    // A later publication that extrapolates lower is not shown while playing...
    {
        std::lock_guard lock(p.shared()->mutex);
        // Stands in for a publication by the renderer. With the stamp at the current time nothing
        // is added to the base, so it would show 3, below the value already shown.
        p.shared()->base = 3.0;
        p.shared()->stamp = rig.now;
    }
    EXPECT_DOUBLE_EQ(p.position(), moving);
    // ...but after a command the lower value is.
    p.seek(1);
    EXPECT_DOUBLE_EQ(p.position(), 1);
}

TEST(Player, LoadStopsPlaybackAndResetsThePosition) {
    PlayerRig rig;
    rig.player.play_from(3);
    rig.player.install(std::vector<std::int16_t>(16000, 0));
    EXPECT_FALSE(rig.player.output_open());
    EXPECT_FALSE(rig.player.poll());
    EXPECT_EQ(rig.player.position(), 0.0);
    EXPECT_EQ(rig.player.duration(), 1.0);
}

TEST(Player, LoadErrorKeepsThePreviousRecording) {
    PlayerRig rig;
    // Loading fails on empty input, and the 20 s recording must survive that.
    auto r = rig.player.load({});
    ASSERT_FALSE(r);
    EXPECT_EQ(rig.player.duration(), 20.0);
}

TEST(Player, DeviceChangeReopensAndRerouteOnlyRenames) {
    PlayerRig rig;
    Player& p = rig.player;
    p.play_from(0);
    p.toggle();
    rig.platform.s.device = AudioPlatform::Device{"Headset"};
    // The device name is compared when playback starts again, so the second stream is opened by
    // this toggle and not by the change itself.
    p.toggle();
    EXPECT_EQ(rig.platform.s.opened, 2);
    p.toggle();
    // After a reroute report the running stream already plays on the new device: the next command
    // takes over the new name and keeps the stream.
    rig.platform.s.error(StreamError::Rerouted, "");
    rig.platform.s.device = AudioPlatform::Device{"Speakers"};
    p.toggle();
    EXPECT_EQ(rig.platform.s.opened, 2);
    // An unreadable name keeps the output.
    p.toggle();
    rig.platform.s.device = AudioPlatform::Device{std::nullopt};
    p.toggle();
    EXPECT_EQ(rig.platform.s.opened, 2);
}

TEST(Player, OpeningFailuresBecomeTheStatusAndStopPlayback) {
    // Each row breaks one step of opening, in the order the steps run. The setup lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Case {
        const char* name;
        void (*setup)(testing::FakeState&);
        const char* status;
    };
    const Case cases[] = {
        {"no device", [](testing::FakeState& s) { s.device.reset(); }, "No audio output device"},
        {"config", [](testing::FakeState& s) { s.fail_config = true; },
         "Audio output configuration: no output support"},
        {"format", [](testing::FakeState& s) { s.config.format = SampleFormat::I64; },
         "Unsupported audio output sample format i64"},
        {"build", [](testing::FakeState& s) { s.fail_build = true; }, "Opening audio output: device gone"},
        {"start", [](testing::FakeState& s) { s.fail_play = true; }, "Starting audio output: device busy"},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        // The player exists and has its recording by now, so the failure can only show up when the
        // output is opened.
        c.setup(rig.platform.s);
        rig.player.play_from(2);
        EXPECT_FALSE(rig.player.poll()) << c.name;
        EXPECT_FALSE(rig.player.output_open()) << c.name;
        EXPECT_EQ(rig.player.output_status(), c.status) << c.name;
        // Matters most for the start row, where a stream was built before play failed and has to
        // be destroyed again.
        EXPECT_EQ(rig.platform.s.live_streams, 0) << c.name;
        EXPECT_DOUBLE_EQ(rig.player.position(), 2) << c.name;
    }
}

TEST(Player, StreamFailureStopsAtTheHeardPositionWithItsText) {
    PlayerRig rig;
    Player& p = rig.player;
    p.play_from(6);
    rig.callback();
    // An underrun is reported but harmless: playback goes on.
    rig.platform.s.error(StreamError::Underrun, "xrun");
    EXPECT_TRUE(p.poll());
    rig.platform.s.error(StreamError::Other, "device unplugged");
    // The text is available before the next poll, and closing the output must not wipe it, hence
    // the second check below.
    EXPECT_EQ(p.output_status(), "Audio output stopped: device unplugged");
    EXPECT_FALSE(p.poll());
    EXPECT_FALSE(p.output_open());
    EXPECT_EQ(p.output_status(), "Audio output stopped: device unplugged");
    EXPECT_DOUBLE_EQ(p.position(), 6);
    // The next successful opening clears it.
    p.toggle();
    EXPECT_EQ(p.output_status(), std::nullopt);
}

TEST(Player, SdlDummyDriverOpensPlaysAndCloses) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL reads the driver variable when it initialises audio, so it has to be set before this.
    auto platform = sdl_platform();
    Player p(*platform);
    p.install(std::vector<std::int16_t>(16000, 500));
    p.play_from(0.5);
    // Whether the dummy driver opens depends on the machine's SDL build, so a failure skips the
    // test.
    if (!p.output_open()) GTEST_SKIP() << "SDL dummy audio not available: " << p.output_status().value_or("?");
    EXPECT_EQ(p.output_status(), std::nullopt);
    EXPECT_TRUE(p.poll());
    p.pause();
    EXPECT_FALSE(p.output_open());
}

}  // namespace
}  // namespace sorvik::player
