/*
 * Exercises apply_fix, which carries out the action held in a HealthFix and returns either success
 * or an error chain. Some tests hand it a FixServices whose callbacks record the call and return a
 * scripted result, so no real program or service is touched. The others pass no services and let
 * the defaults run against a temporary home, a local HTTP server and guarded environment
 * variables. Error texts are compared in full where the test controls the whole chain, and by
 * prefix where the tail comes from the system.
 */
#include <gtest/gtest.h>

#include "autostart/autostart.hpp"
#include "health/health.hpp"
#include "paths/paths.hpp"
#include "support/http_server.hpp"
#include "support/ggml_model.hpp"
#include "support/testing.hpp"

namespace sorvik::health {
namespace {

// The member order matters: env reads dir.path() while it is initialised, so dir has to be
// declared first. Destruction runs the other way round, so the guard ends before the folder goes.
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
        // Home and server are made anew for each case, so the request count of 1 and the file
        // found belong to this model alone.
        FixHome home;
        const std::string body = c.model == "vad" ? testing::tiny_vad_model() : testing::tiny_whisper_model();
        testing::HttpServer server({testing::ScriptedResponse::text(200, body)});
        testing::EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
        auto done = apply_fix(HealthFix{.label = "Download", .action = FixAction::DownloadModel, .payload = c.model});
        ASSERT_TRUE(done) << done.error().full();
        // This has to be an ASSERT: with no request recorded, requests()[0] on the next line would
        // read past the end.
        ASSERT_EQ(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].target, c.target);
        EXPECT_EQ(testing::read_file(paths::models_dir() / c.file), body);
    }
    FixHome home;
    testing::HttpServer server({testing::ScriptedResponse::text(404, "gone")});
    testing::EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    EXPECT_FALSE(apply_fix(HealthFix{.action = FixAction::DownloadModel, .payload = "vad"}));
    // A failed download must leave nothing under the final name, or the 404 body could later be
    // taken for the model.
    EXPECT_FALSE(std::filesystem::exists(paths::models_dir() / "ggml-silero-v5.1.2.bin"));
}

// Each kind asks the one service it needs, once, and hands back its failure with its context.
TEST(ApplyFix, EachKindDoesItsWork) {
    std::vector<std::string> calls;
    FixServices services;
    services.system_audio_test = [&] {
        calls.push_back("audio test");
        return Status(fail_msg("no sound reached the loopback"));
    };
    services.download_model = [&](const std::string& name) {
        calls.push_back("download " + name);
        // Only "huge" is refused, so the other names in the table show that a payload reaches the
        // service unchanged.
        return name == "huge" ? Status(fail_msg("unknown model huge")) : Status{};
    };
    services.open_target = [&](const std::string& target) {
        calls.push_back("open " + target);
        return target == "ms-settings:sound" ? Status{} : Status(fail_msg("no handler"));
    };
    services.enable_autostart = [&] {
        calls.push_back("autostart");
        // This error already has its context, and the table expects "enabling autostart: Access is
        // denied." with nothing more in front. For opening a target and starting the service it is
        // apply_fix that adds the prefix: "fork failed" becomes "starting Sorvik in the
        // background: fork failed".
        return Status(fail(ErrorChain::msg("Access is denied.").context("enabling autostart")));
    };
    services.start_service = [&] {
        calls.push_back("start");
        return Status(fail_msg("fork failed"));
    };
    struct Case {
        FixAction action;
        std::string payload;
        std::string call;   // what it asked of the services, empty for nothing
        std::string error;  // empty for success
    };
    const Case cases[] = {
        {FixAction::OpenUrl, "ms-settings:sound", "open ms-settings:sound", ""},
        {FixAction::OpenUrl, "https://x.invalid/", "open https://x.invalid/", "opening https://x.invalid/: no handler"},
        {FixAction::TestSystemAudio, "", "audio test", "no sound reached the loopback"},
        {FixAction::DownloadModel, "vad", "download vad", ""},
        {FixAction::DownloadModel, "speaker", "download speaker", ""},
        {FixAction::DownloadModel, "base.en", "download base.en", ""},
        {FixAction::DownloadModel, "huge", "download huge", "unknown model huge"},
        {FixAction::EnableAutostart, "", "autostart", "enabling autostart: Access is denied."},
        {FixAction::StartService, "", "start", "starting Sorvik in the background: fork failed"},
        {FixAction::OpenAiSettings, "", "", "handled by the UI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.empty() ? c.error : c.call);
        // The callbacks share this one vector by reference, so a call left from the previous case
        // would be read as this one's.
        calls.clear();
        const Status r = apply_fix(HealthFix{.action = c.action, .payload = c.payload}, services);
        EXPECT_EQ(calls.empty() ? "" : calls.front(), c.call);
        // The limit is one call and not exactly one, because OpenAiSettings asks no service and
        // leaves the list empty.
        EXPECT_LE(calls.size(), 1u);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().full();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().full(), c.error);
        }
    }
}

TEST(ApplyFix, OpenWithoutAHandlerProgramFailsNamingTheTarget) {
    // No services are passed below, so the default opener runs, and with this PATH it finds no
    // program by name.
    testing::EnvGuard path("PATH", "/nonexistent");
    const Status r = apply_fix(HealthFix{.action = FixAction::OpenUrl, .payload = "ms-settings:notifications"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with("opening ms-settings:notifications: ")) << r.error().full();
}

TEST(ApplyFix, SoundSettingsStartTheInstalledProgramOrSayNoneIs) {
    std::vector<std::string> started;
    FixServices services;
    services.start_detached = [&](const winsys::Command& command) {
        started.push_back(command.program.string() + (command.args.empty() ? "" : " " + command.args[0]));
        return Status{};
    };
    services.locate_program = [](std::string_view name) -> std::optional<std::filesystem::path> {
        if (name == "gnome-control-center") return "/usr/bin/gnome-control-center";
        return std::nullopt;
    };
    // The payload stays empty: the program to start is found through locate_program, not read from
    // the fix.
    const HealthFix fix{.label = "Sound settings", .action = FixAction::OpenSoundSettings};
    ASSERT_TRUE(apply_fix(fix, services));
    EXPECT_EQ(started, std::vector<std::string>{"/usr/bin/gnome-control-center sound"});
    services.locate_program = [](std::string_view) -> std::optional<std::filesystem::path> { return std::nullopt; };
    const Status none = apply_fix(fix, services);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "no sound settings program is installed");
    // The count is still 1 from the first call, so the failed fix started nothing.
    EXPECT_EQ(started.size(), 1u);
}

TEST(ApplyFix, FailuresCarryTheirContext) {
    FixHome home;
    FixServices services;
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
    // Points the audio client at a socket path in the temporary home where no server listens, so
    // the test fails the same way on a machine with working sound.
    testing::EnvGuard server{"PULSE_SERVER", "unix:" + (home.dir.path() / "no-server").string()};
    testing::EnvGuard scenario{"SORVIK_TEST_AUDIO", std::nullopt};
    auto tested = apply_fix(HealthFix{.action = FixAction::TestSystemAudio});
    ASSERT_FALSE(tested);
    auto stored = read_audio_test(audio_test_file());
    ASSERT_TRUE(stored);
    // The stored record has to carry the same text that the caller got, context included.
    EXPECT_EQ(stored->error, tested.error().full());
}

TEST(ApplyFix, EnablesStartAtLogin) {
    FixHome home;
    // Moves the per-user configuration folder into the temporary home, so autostart begins
    // disabled whatever the account running the test has set.
    testing::EnvGuard config{"XDG_CONFIG_HOME", (home.dir.path() / "config").string()};
    ASSERT_FALSE(autostart::is_enabled());
    auto done = apply_fix(HealthFix{.action = FixAction::EnableAutostart});
    ASSERT_TRUE(done) << done.error().full();
    EXPECT_TRUE(autostart::is_enabled());
}

}  // namespace
}  // namespace sorvik::health
