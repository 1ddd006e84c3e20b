#include "cli/service_cmd.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "daemon/files/files.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"

namespace sorvik::cli::detail {
namespace {

TEST(ServiceCommands, StatusLines) {
    daemon::DaemonState idle;
    idle.pid = 42;
    idle.state = "idle";
    idle.mic = "left over";  // no meeting: no microphone line either
    EXPECT_EQ(status_text(idle, true), "Background service: running (pid 42)\nState: idle\nAutostart: enabled\n");

    daemon::DaemonState busy = idle;
    busy.state = "recording";
    busy.meeting_id = "m1";
    busy.apps = {"Microsoft Teams", "Zoom"};
    busy.elapsed_secs = 185;
    busy.mic.reset();
    busy.system = "all system audio";
    busy.processing = {"a", "b"};
    busy.last_error = "mic activity: gone";
    EXPECT_EQ(status_text(busy, false),
              "Background service: running (pid 42)\nState: recording\n"
              "Meeting: m1 \u2014 Microsoft Teams, Zoom \u2014 3m 05s\nMic: -\nSystem audio: all system audio\n"
              "Processing: a, b\nLast error: mic activity: gone\nAutostart: disabled\n");
    daemon::DaemonState disabled = idle;
    disabled.state = "disabled";
    EXPECT_EQ(status_text(disabled, false),
              "Background service: running (pid 42)\nState: disabled\n"
              "Automatic recording is off: nothing is recorded until you turn it on with `sorvik autorecord on`.\n"
              "Autostart: disabled\n");
    EXPECT_EQ(status_text(std::nullopt, false),
              "Background service: not running. Start it with `sorvik daemon` (or `sorvik autostart enable`).\n"
              "Autostart: disabled\n");
}

TEST(ServiceCommands, AutorecordWordsAndSettings) {
    for (std::string_view on : {"on", "1", "yes", "true"}) EXPECT_EQ(autorecord_word(on).value(), true) << on;
    for (std::string_view off : {"off", "0", "no", "false"}) EXPECT_EQ(autorecord_word(off).value(), false) << off;
    EXPECT_EQ(autorecord_word("ON").error().full(), "expected on or off, got 'ON'");

    testing::TempDir home;
    testing::EnvGuard env("SORVIK_HOME", home.path().string());
    ASSERT_TRUE(daemon::set_paused(true));
    ASSERT_TRUE(run_autorecord(cmd::Autorecord{.state = "off"}));
    auto settings = config::load().value();
    EXPECT_TRUE(settings.onboarded);
    EXPECT_FALSE(settings.recording.enabled);
    EXPECT_TRUE(daemon::read_json_control(paths::daemon_control_file())->paused);  // off leaves the pause alone
    ASSERT_TRUE(run_autorecord(cmd::Autorecord{.state = "yes"}));
    EXPECT_TRUE(config::load()->recording.enabled);
    EXPECT_FALSE(daemon::read_json_control(paths::daemon_control_file())->paused);

    testing::write_file(config::path(), "recording = [");
    const auto broken = run_autorecord(cmd::Autorecord{.state = "bogus"});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().full().starts_with("parsing ")) << broken.error().full();  // settings first
}

}  // namespace
}  // namespace sorvik::cli::detail
