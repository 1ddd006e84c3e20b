// The choice of the audio back-end.
#include "audio/platform/platform.hpp"

#include <gtest/gtest.h>

#include "pulse_server.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::platform {
namespace {

using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

// While the variable is set, a scenario that cannot be loaded is an error; open_backend does not
// fall back to a real server.
TEST(Platform, ATestScenarioIsUsedInsteadOfTheServer) {
    TempDir dir;
    const auto missing = dir / "scenario.json";
    EnvGuard scenario("SORVIK_TEST_AUDIO", missing.string());
    auto backend = open_backend();
    ASSERT_FALSE(backend.has_value());
    // Only the prefix is compared, because the cause of the failure follows it.
    EXPECT_TRUE(backend.error().full().starts_with("loading the test audio scenario " + missing.string() + ": "))
        << backend.error().full();

    // A scenario that reads gives the back-end over the emulated engine, with its devices.
    sorvik::testing::write_file(missing, R"({"endpoints": [{"id": "mic-1", "direction": "capture", "name": "Desk mic"}],
                                             "defaults": [{"direction": "capture", "role": "console", "id": "mic-1"}]})");
    // The same path now exists, and the second call reads it afresh.
    auto emulated = open_backend();
    ASSERT_TRUE(emulated) << emulated.error().full();
    EXPECT_EQ((*emulated)->name(), "emulated-wasapi");
    auto inputs = (*emulated)->input_devices();
    ASSERT_TRUE(inputs) << inputs.error().full();
    // Stops on an empty list, where front() would be undefined.
    ASSERT_EQ(inputs->size(), 1U);
    EXPECT_EQ(inputs->front().name, "Desk mic");
}

TEST(Platform, WithoutAServerTheErrorSaysSo) {
    TempDir dir;
    // The scenario has to be cleared first, since it would be used instead of the server.
    EnvGuard scenario("SORVIK_TEST_AUDIO", std::nullopt);
    // Names a socket that does not exist in the fresh directory.
    EnvGuard server("PULSE_SERVER", "unix:" + (dir / "none").string());
    // An empty home keeps the user's own PulseAudio settings out of the test.
    EnvGuard home("HOME", dir.path().string());
    auto backend = open_backend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_TRUE(backend.error().full().starts_with("no audio server is running: ")) << backend.error().full();
}

TEST(Platform, TheAudioServerWhenOneAnswers) {
    if (!pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
    EnvGuard scenario("SORVIK_TEST_AUDIO", std::nullopt);
    // Declared before backend, so it is destroyed after it: the back-end never outlives the server
    // object it talks to.
    pulse::testing::PulseServer server;
    ASSERT_TRUE(server.started());
    auto backend = open_backend();
    ASSERT_TRUE(backend.has_value()) << backend.error().full();
    EXPECT_EQ((*backend)->name(), "pulseaudio");
}

}  // namespace
}  // namespace sorvik::audio::platform
