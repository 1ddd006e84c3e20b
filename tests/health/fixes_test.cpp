#include <gtest/gtest.h>

#include "autostart/autostart.hpp"
#include "health/health.hpp"
#include "paths/paths.hpp"
#include "support/http_server.hpp"
#include "support/ggml_model.hpp"
#include "support/testing.hpp"

namespace sorvik::health {
namespace {

struct FixHome {
    testing::TempDir dir;
    testing::EnvGuard env{"SORVIK_HOME", dir.path().string()};
};

TEST(ApplyFix, DownloadsTheNamedModelIntoTheModelsFolder) {
    struct Case {
        std::string model;
        std::string target;
        std::string file;
    };
    for (const Case& c : {Case{"vad", "/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin", "ggml-silero-v5.1.2.bin"},
                          Case{"tiny", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", "ggml-tiny.bin"}}) {
        FixHome home;
        const std::string body = c.model == "vad" ? testing::tiny_vad_model() : testing::tiny_whisper_model();
        testing::HttpServer server({testing::ScriptedResponse::text(200, body)});
        testing::EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
        auto done = apply_fix(HealthFix{.label = "Download", .action = FixAction::DownloadModel, .payload = c.model});
        ASSERT_TRUE(done) << done.error().full();
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].target, c.target);
        EXPECT_EQ(testing::read_file(paths::models_dir() / c.file), body);
    }
    FixHome home;
    testing::HttpServer server({testing::ScriptedResponse::text(404, "gone")});
    testing::EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    EXPECT_FALSE(apply_fix(HealthFix{.action = FixAction::DownloadModel, .payload = "vad"}));
    EXPECT_FALSE(std::filesystem::exists(paths::models_dir() / "ggml-silero-v5.1.2.bin"));
}

TEST(ApplyFix, FailuresCarryTheirContext) {
    FixHome home;
    setup::FixServices services;
    services.open_target = [](const std::string&) { return Status(fail_fmt("no handler")); };
    services.start_service = [] { return Status(fail_fmt("no program")); };
    auto opened = apply_fix(HealthFix{.action = FixAction::OpenUrl, .payload = "ms-settings:sound"}, services);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().full(), "opening ms-settings:sound: no handler");
    auto started = apply_fix(HealthFix{.action = FixAction::StartService}, services);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().full(), "starting Sorvik in the background: no program");
    auto window = apply_fix(HealthFix{.action = FixAction::OpenAiSettings});
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().full(), "handled by the UI");
}

TEST(ApplyFix, SystemAudioTestFailsOnlyWhenTheTestFailed) {
    FixHome home;
    testing::EnvGuard server{"PULSE_SERVER", "unix:" + (home.dir.path() / "no-server").string()};
    testing::EnvGuard scenario{"SORVIK_TEST_AUDIO", std::nullopt};
    auto tested = apply_fix(HealthFix{.action = FixAction::TestSystemAudio});
    ASSERT_FALSE(tested);
    auto stored = read_audio_test(audio_test_file());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->error, tested.error().full());
}

TEST(ApplyFix, EnablesStartAtLogin) {
    FixHome home;
    testing::EnvGuard config{"XDG_CONFIG_HOME", (home.dir.path() / "config").string()};
    ASSERT_FALSE(autostart::is_enabled());
    auto done = apply_fix(HealthFix{.action = FixAction::EnableAutostart});
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_TRUE(autostart::is_enabled());
}

}  // namespace
}  // namespace sorvik::health
