// The window's state made as the shell makes it, on the headless frame runner, with the recording
// fakes of the desktop and a data folder of its own. Tests of the window and of its pages start
// here:
//
//     AppFixture f;                       // onboarded settings, no update check
//     f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
//     f.start({.meeting = "latest", .tab = "transcript"});
//     f.runner.run(2);
//     EXPECT_EQ(f.app().meeting_page.tab, MeetingTab::Transcript);
//
// No background service runs: the daemon slot is empty, and the state and control files are
// written by the test when it needs them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "meeting/meeting.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/app/app.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui::app::testing {

// Settings of a user who finished the first-run setup, has seen this version's notice and has
// no automatic update checks (no network in tests).
inline constexpr const char* kSettledConfig = "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n";

class AppFixture {
public:
    explicit AppFixture(std::string config_text = kSettledConfig, headless::RunnerOptions options = {});
    ~AppFixture();

    // create_app as the shell calls it, and every frame of the runner drawn by app::frame.
    App& start(gpu::WindowRequest request = {});
    App& app() { return *app_; }
    bool started() const { return app_ != nullptr; }

    const std::filesystem::path& home() const { return home_.path(); }
    void write_config(const std::string& text);
    // A meeting created at `when` (RFC 3339) with `title`, in the data folder's meetings.
    meeting::MeetingEntry add_meeting(const std::string& title, std::string_view when);
    // Writes the recorder's state file as the service would (updated now).
    void write_state(const std::string& state, std::vector<std::string> apps = {}, double elapsed_secs = 0);
    // The control file as the recorder would read it.
    daemon_files::Control control() const;

    headless::FrameRunner runner;
    platform::FakeServices fakes;
    gpu::DaemonSlot slot = std::make_shared<gpu::DaemonSlotData>();

private:
    sorvik::testing::TempDir home_;
    sorvik::testing::EnvGuard env_;
    sorvik::testing::EnvGuard no_update_url_;
    std::unique_ptr<App> app_;
};

}  // namespace sorvik::ui::app::testing
