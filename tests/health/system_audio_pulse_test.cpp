// The system-audio test against a real audio server started for the test.
#include <gtest/gtest.h>

#include "health/health.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"

namespace sorvik::health {
namespace {

using audio::pulse::testing::PulseServer;

class SystemAudioPulse : public ::testing::Test {
protected:
    void SetUp() override {
        if (!audio::pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
        server_ = std::make_unique<PulseServer>();
        ASSERT_TRUE(server_->started()) << "the test's audio server did not start";
    }
    testing::TempDir home_;
    testing::EnvGuard env_{"SORVIK_HOME", home_.path().string()};
    std::unique_ptr<PulseServer> server_;
};

// The tone player is this program's child, which captures of every other program leave out.
TEST_F(SystemAudioPulse, HearsItsOwnTone) {
    auto heard = system_audio_test();
    ASSERT_TRUE(heard) << heard.error().full();
    EXPECT_TRUE(*heard);
    auto fixed = apply_fix(HealthFix{.action = FixAction::TestSystemAudio});
    EXPECT_TRUE(fixed) << fixed.error().full();
    auto stored = read_audio_test(audio_test_file());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->ok);
    EXPECT_GT(stored->peak, 0.0001f);
    EXPECT_LT(stored->peak, 0.05f) << "the quiet tone, nothing else";
}

}  // namespace
}  // namespace sorvik::health
