/*
 * Checks that a JSON scenario becomes an emulated engine whose devices, sessions and mute state
 * read back through the ordinary scan functions, that malformed scenarios are refused, and that an
 * environment variable selects the file.
 */
#include "audio/windows/scenario.hpp"

#include <gtest/gtest.h>

#include "audio/windows/activity.hpp"
#include "audio/windows/capture.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::windows {
namespace {

TEST(Scenario, BuildsTheEngineFromAFile) {
    // The endpoint gives no direction and the session no state, so both rely on defaults under
    // which the capture scans find them.
    auto engine = parse_scenario(R"({
        "endpoints": [{"id": "{m}", "name": "Desk", "enumerator": "USB", "muted": true,
                       "format": {"tag": "extensible-pcm", "rate": 96000, "channels": 2, "bits": 24, "container": 4}}],
        "defaults": [{"direction": "capture", "role": "console", "id": "{m}"}],
        "processes": [{"pid": 9, "exe": "Meet.exe"}],
        "sessions": [{"endpoint": "{m}", "pid": 9}]
    })");
    ASSERT_TRUE(engine) << engine.error().full();
    auto enumerator = *(*engine)->create_enumerator();
    auto devices = activity::scan_devices(**engine, *enumerator, Direction::Capture);
    ASSERT_TRUE(devices);
    // The enumerator name comes back in lower case, while rate and channel count are those of the
    // format block.
    EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"{m}", "Desk", "usb", 96000, 2, true, false, true}}));
    auto apps = activity::scan_sessions(**engine, *enumerator, Direction::Capture);
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->size(), 1u);
    // The app's name is the executable's without the extension.
    EXPECT_EQ((*apps)[0].name, "Meet");
    EXPECT_EQ(capture::endpoint_muted(std::nullopt, *enumerator), true);
}

TEST(Scenario, BadFilesAreRefusedAndOnlyTheVariableSelectsOne) {
    EXPECT_EQ(parse_scenario(R"({"endpoints": [{"id": "x", "direction": "sideways"}]})").error().full(),
              "invalid audio scenario: unknown direction \"sideways\"");
    EXPECT_FALSE(parse_scenario(R"({"endpoints": [{"name": "no id"}]})"));
    EXPECT_FALSE(parse_scenario("[1]"));
    sorvik::testing::TempDir dir;
    // Searching backwards from position 0 is a prefix test; the rest of the message may vary.
    EXPECT_EQ(load_scenario(dir / "missing.json").error().short_form().rfind("reading ", 0), 0u);

    // Unset first, so that a value from the surrounding environment cannot decide the result.
    sorvik::testing::EnvGuard unset(kTestAudioVariable, std::nullopt);
    EXPECT_EQ(test_audio_scenario(), std::nullopt);
    sorvik::testing::EnvGuard set(kTestAudioVariable, "/tmp/s.json");
    EXPECT_EQ(test_audio_scenario(), std::filesystem::path("/tmp/s.json"));
}

}  // namespace
}  // namespace sorvik::audio::windows
