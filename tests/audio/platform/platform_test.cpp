// The choice of the audio back-end.
#include "audio/platform/platform.hpp"

#include <gtest/gtest.h>

#include "pulse_server.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::platform {
namespace {

using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

TEST(Platform, ATestScenarioIsUsedInsteadOfTheServer) {
    TempDir dir;
    const auto missing = dir / "scenario.json";
    EnvGuard scenario("SORVIK_TEST_AUDIO", missing.string());
    auto backend = open_backend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_TRUE(backend.error().full().starts_with("loading the test audio scenario " + missing.string() + ": "))
        << backend.error().full();
}

TEST(Platform, WithoutAServerTheErrorSaysSo) {
    TempDir dir;
    EnvGuard scenario("SORVIK_TEST_AUDIO", std::nullopt);
    EnvGuard server("PULSE_SERVER", "unix:" + (dir / "none").string());
    EnvGuard home("HOME", dir.path().string());
    auto backend = open_backend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_TRUE(backend.error().full().starts_with("no audio server is running: ")) << backend.error().full();
}

TEST(Platform, TheAudioServerWhenOneAnswers) {
    if (!pulse::testing::have_pulseaudio()) GTEST_SKIP() << "the pulseaudio program is not installed";
    EnvGuard scenario("SORVIK_TEST_AUDIO", std::nullopt);
    pulse::testing::PulseServer server;
    ASSERT_TRUE(server.started());
    auto backend = open_backend();
    ASSERT_TRUE(backend.has_value()) << backend.error().full();
    EXPECT_EQ((*backend)->name(), "pulseaudio");
}

}  // namespace
}  // namespace sorvik::audio::platform
