// A started window with a player on a scripted audio output and an open meeting whose microphone
// track lasts `seconds`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app_fixture.hpp"
#include "player/fake_platform.hpp"
#include "support/wav_bytes.hpp"
#include "ui/app/commands.hpp"

namespace sorvik::ui::app::testing {

struct PlayerFixture {
    explicit PlayerFixture(double seconds, headless::RunnerOptions options = {}) : f(kSettledConfig, options) {
        App& a = f.start();
        entry = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
        const std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000), 1000);
        sorvik::testing::write_bytes(meeting::track_path(entry, model::TrackKind::Mic),
                                     sorvik::testing::pcm16_wav_bytes(16000, 1, samples));
        entry.meta.duration_secs = seconds;  // as the recorder stores it
        EXPECT_TRUE(meeting::save(entry).has_value());
        a.playback.audio = std::make_unique<player::testing::FakePlatform>();
        a.playback.player = std::make_unique<player::Player>(*a.playback.audio, a.clock);
        open_meeting(a, entry.dir);
    }
    App& app() { return f.app(); }
    player::testing::FakeState& output() { return static_cast<player::testing::FakePlatform&>(*app().playback.audio).s; }

    AppFixture f;
    meeting::MeetingEntry entry;
};

}  // namespace sorvik::ui::app::testing
