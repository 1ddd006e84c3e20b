// `sorvik devices`: the report's exact lines over a scripted back-end, the meeting-application
// rules it marks rows with, and the real program against a private audio server.
#include "cli/devices_cmd.hpp"

#include <gtest/gtest.h>

#include "recorder/apps.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"

namespace sorvik::cli {
namespace {

using audio::AudioApp;
using audio::AudioDevice;
using audio::EndpointRef;

struct ScriptedBackend final : audio::AudioBackend {
    std::vector<AudioDevice> inputs, outputs;
    std::vector<AudioApp> users, players;
    bool outputs_fail = false;
    std::string name() override { return "scripted"; }
    Result<std::vector<AudioApp>> mic_users() override { return users; }
    Result<std::vector<AudioApp>> audio_players() override { return players; }
    Result<std::vector<AudioDevice>> input_devices() override { return inputs; }
    Result<std::vector<AudioDevice>> output_devices() override {
        if (outputs_fail) return fail_msg("listing audio outputs: connection lost");
        return outputs;
    }
    Result<std::unique_ptr<audio::CaptureStream>> open_mic(std::optional<EndpointRef>, audio::ChunkTx) override {
        return fail_msg("not here");
    }
    Result<std::unique_ptr<audio::CaptureStream>> open_system(audio::SystemCaptureRequest, audio::ChunkTx) override {
        return fail_msg("not here");
    }
    std::vector<std::string> diagnose() override { return {}; }
    std::optional<std::string> mic_silence_hint(std::optional<EndpointRef>) override { return std::nullopt; }
};

std::string report(ScriptedBackend& backend, Status* status = nullptr,
                   std::function<Result<config::Config>()> load = [] { return Result<config::Config>(config::Config{}); }) {
    std::string out;
    Status s = print_devices(backend, load, MeetingAppRules{recorder::meeting_app_name, recorder::is_meeting_app}, [&](std::string_view t) { out += t; });
    if (status) *status = std::move(s);
    return out;
}

TEST(Devices, TableLinesPadByCharactersAndMarkUnknownFormats) {
    std::string out;
    print_device_table([&](std::string_view t) { out += t; }, "Inputs",
                       {{"u", "Microphone (USB Audio)", "usb", 48000, 1, true, false, true},
                        {"x", "Mikrofon für Konferenz", "unknown", std::nullopt, std::nullopt, false, false, std::nullopt}});
    EXPECT_EQ(out,
              "Inputs:\n"
              "  * Microphone (USB Audio)                   usb         48000 Hz x1  in use\n"
              "    Mikrofon für Konferenz                   unknown         ? Hz x?  \n"
              "\n");
}

TEST(Devices, ReportListsDevicesAndApplicationsMarkingIgnoredOnes) {
    ScriptedBackend backend;
    backend.inputs = {{"mic", "Mic", "builtin", 44100, 2, true, false, false}};
    backend.outputs = {{"spk", "Speakers", "builtin", 48000, 2, true, false, true}};
    backend.users = {{10, "zoom", "/opt/zoom/zoom", EndpointRef{"mic", "Mic"}},
                     {11, "obs", std::nullopt, std::nullopt}};
    backend.players = {{12, "firefox", "/usr/lib/firefox/firefox", std::nullopt}};
    Status status;
    const std::string out = report(backend, &status);
    ASSERT_TRUE(status.has_value()) << status.error().full();
    EXPECT_EQ(out,
              "Audio backend: scripted\n"
              "\n"
              "Inputs:\n"
              "  * Mic                                      builtin     44100 Hz x2  \n"
              "\n"
              "Outputs:\n"
              "  * Speakers                                 builtin     48000 Hz x2  in use\n"
              "\n"
              "Apps using a microphone now:\n"
              "  Zoom (pid 10) /opt/zoom/zoom → Mic\n"
              "  obs (pid 11)  → default input  [ignored by config]\n"
              "\n"
              "Apps playing audio now:\n"
              "  firefox (pid 12) → default output\n");

    ScriptedBackend empty;
    EXPECT_TRUE(report(empty).ends_with("Apps using a microphone now:\n  (none)\n\nApps playing audio now:\n  (none)\n"));
}

TEST(Devices, AFailureKeepsWhatWasPrinted) {
    ScriptedBackend backend;
    backend.outputs_fail = true;
    Status status;
    EXPECT_EQ(report(backend, &status), "Audio backend: scripted\n\nInputs:\n\n");
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().full(), "listing audio outputs: connection lost");

    // Broken settings are read only after both tables are out.
    ScriptedBackend fine;
    const std::string out = report(fine, &status, [] { return Result<config::Config>(fail_msg("config.toml: bad")); });
    EXPECT_EQ(out, "Audio backend: scripted\n\nInputs:\n\nOutputs:\n\n");
    EXPECT_FALSE(status.has_value());
}

TEST(Devices, MeetingApplicationNamesAndFilters) {
    struct Name {
        AudioApp app;
        std::string expected;
    };
    for (const Name& c : std::vector<Name>{
             {{1, "Zoom", "C:\\Program Files\\Zoom\\bin\\Zoom.exe", std::nullopt}, "Zoom"},
             {{2, "Teams", std::nullopt, std::nullopt}, "Microsoft Teams"},
             {{3, "Skypelike", std::nullopt, std::nullopt}, "Skypelike"},
             {{4, "Recorder Helper", std::nullopt, std::nullopt}, "Recorder"},
             {{1234, "", std::nullopt, std::nullopt}, "pid 1234"},
             {{5, "", "/usr/bin/tool.exe.exe", std::nullopt}, "tool"},
         })
        EXPECT_EQ(recorder::meeting_app_name(c.app), c.expected) << c.app.name;

    config::Config settings;
    EXPECT_TRUE(recorder::is_meeting_app(settings, "zoom", std::string("/home/u/zoom")));
    EXPECT_FALSE(recorder::is_meeting_app(settings, "obs", std::nullopt));
    // A folder name above the program does not decide: "jacobs" holds "obs".
    EXPECT_TRUE(recorder::is_meeting_app(settings, "Teams", std::string("/home/jacobs/Teams/Teams")));
    settings.recording.trigger_apps = {" ", ""};
    EXPECT_FALSE(recorder::is_meeting_app(settings, "zoom", std::nullopt)) << "blank triggers accept nothing";
    settings.recording.trigger_apps = {"Zoom"};
    EXPECT_TRUE(recorder::is_meeting_app(settings, "zoom", std::nullopt));
    EXPECT_FALSE(recorder::is_meeting_app(settings, "teams", std::nullopt));
}

TEST(Devices, TheProgramListsTheServersDevicesAndApplications) {
    if (!audio::pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
    audio::pulse::testing::PulseServer server;
    ASSERT_TRUE(server.started());
    const auto zoom = server.dir() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    const pid_t recorder = server.spawn({zoom.string(), "--record", "--device=mic", "--raw"});
    ASSERT_TRUE(testing::eventually([&] { return server.pactl({"list", "short", "source-outputs"}).find("\t") != std::string::npos; },
                                    std::chrono::seconds(10)));
    auto run = testing::run_program({testing::sorvik_exe(), "devices"},
                                    {{"SORVIK_HOME", (server.dir() / "data").string()}, {"SORVIK_TEST_AUDIO", std::nullopt}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Audio backend: pulseaudio\n\nInputs:\n  * TestMic ")) << run.out;
    EXPECT_NE(run.out.find(fmt::format("  Zoom (pid {}) {} → TestMic\n", recorder, zoom.string())), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Apps playing audio now:\n  (none)\n"), std::string::npos) << run.out;

    auto none = testing::run_program({testing::sorvik_exe(), "devices"},
                                     {{"PULSE_SERVER", "unix:" + (server.dir() / "nothing").string()}});
    EXPECT_NE(none.exit_code, 0);
    EXPECT_NE(none.err.find("no audio server is running"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace sorvik::cli
