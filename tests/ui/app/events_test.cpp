#include "ui/app/events.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "daemon_files/files.hpp"
#include "paths/paths.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/toasts.hpp"
#include "ui/tray/tray.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using widgets::Key;

TEST(EventsTest, ShowCommands) {
    struct Case {
        std::string_view command;
        std::optional<ShowRequest> expected;
    };
    const Case cases[] = {
        {"show", ShowRequest{}},
        {"show:::", ShowRequest{}},
        {"show:latest:transcript:budget", ShowRequest{"latest", "transcript", "budget"}},
        {"show:x::a:b:c", ShowRequest{"x", "", "a:b:c"}},  // the find text keeps its colons
        {"show:x", ShowRequest{"x", "", ""}},
        {"start", std::nullopt},
        {"stop", std::nullopt},
        {"sho", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        EXPECT_EQ(parse_show_command(c.command), c.expected);
    }
}

TEST(EventsTest, FramePace) {
    const auto state = [](const char* name) { return std::optional(daemon_files::DaemonState{.state = name}); };
    struct Case {
        std::optional<daemon_files::DaemonState> state;
        bool jobs;
        bool activities;
        bool visible;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {std::nullopt, false, false, true, 1000ms}, {state("idle"), false, false, true, 1000ms},
        {state("recording"), false, false, true, 300ms}, {state("arming"), false, false, true, 300ms},
        {state("cooldown"), false, false, false, 1000ms},  // hidden: once a second
        {state("paused"), true, false, true, 300ms},  {std::nullopt, false, true, true, 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state ? c.state->state : "none");
        bool asked = false;
        const bool is_busy = busy(c.state, c.jobs, [&] {
            asked = true;
            return c.activities;
        });
        EXPECT_EQ(next_frame_delay(is_busy, c.visible), c.delay);
        if (c.state && c.state->state == "recording") EXPECT_FALSE(asked) << "activities are asked last";
    }
}

// A second launch leaves "show:" with a new nonce; the window opens what it names and comes
// forward. The same nonce again, or a recorder command, does nothing.
TEST(EventsTest, ShowRequestsOfASecondLaunch) {
    AppFixture f;
    f.add_meeting("Planning", "2025-03-04T09:00:00Z");
    // A request left before the window started is never carried out.
    ASSERT_TRUE(daemon_files::send_command("show:no-such:details:"));
    App& app = f.start({.hidden = true});
    f.runner.run(2);
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Notes);
    EXPECT_FALSE(app.visible);

    const auto newer = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    f.runner.viewport().clear_commands();
    ASSERT_TRUE(daemon_files::send_command("show:latest:transcript:agenda"));
    f.runner.run(1);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->id(), newer.meta.id) << "the lists are read again for the meeting";
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Transcript);
    EXPECT_EQ(app.meeting_page.meeting->find.text, "agenda");
    EXPECT_TRUE(app.visible);
    EXPECT_EQ(f.runner.viewport().commands(), (std::vector<std::string>{"show", "unminimise", "focus"}));

    f.runner.viewport().clear_commands();
    app.meeting_page.tab = MeetingTab::Notes;
    f.runner.run(2);
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Notes) << "the same nonce is not carried out twice";
    ASSERT_TRUE(daemon_files::send_command("stop"));
    f.runner.run(1);
    EXPECT_TRUE(f.runner.viewport().commands().empty());
    // A plain second start only shows the window.
    hide_window(app, f.runner.gui());
    ASSERT_TRUE(daemon_files::send_command("show:::"));
    f.runner.run(1);
    EXPECT_TRUE(app.visible);
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Notes);
}

TEST(EventsTest, TheControlFileIsReadAgainOnlyOnceItChanged) {
    AppFixture f;
    App& app = f.start();
    std::filesystem::remove(paths::daemon_control_file());
    EXPECT_EQ(current_control(app), daemon_files::Control{});
    ASSERT_TRUE(daemon_files::set_paused(true));
    EXPECT_TRUE(current_control(app).paused);
    // Rewritten at once (within the clock's resolution): still seen.
    ASSERT_TRUE(daemon_files::send_command("show:::"));
    ASSERT_TRUE(daemon_files::set_paused(false));
    EXPECT_FALSE(current_control(app).paused);
    EXPECT_EQ(current_control(app).command, "show:::");
    // Unchanged since the last read: the copy stands (here marked to tell it apart).
    app.service.control.paused = true;
    EXPECT_TRUE(current_control(app).paused) << "an unchanged file is not read again";
    std::filesystem::remove(paths::daemon_control_file());
    EXPECT_EQ(current_control(app), daemon_files::Control{});
}

TEST(EventsTest, ClosingHidesAndCtrlQWhileClosingQuits) {
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    f.runner.request_close();
    f.runner.run(1);
    EXPECT_FALSE(f.runner.ended());
    EXPECT_FALSE(app.visible);
    EXPECT_FALSE(app.quitting);
    f.runner.hold(Key::Q, {.ctrl = true});
    f.runner.request_close();
    f.runner.run(2);
    EXPECT_TRUE(app.quitting);
    EXPECT_TRUE(f.runner.ended());
}

// The tray's commands reach the recorder through the control file and quit through the window;
// the tray follows the recorder's published state at most every 0.7 s.
TEST(EventsTest, TrayCommandsAndTrayState) {
    AppFixture f;
    App& app = f.start();
    ASSERT_TRUE(app.service.tray);
    f.runner.run(1);
    f.fakes.tray->choose(tray::kRecordEntry);
    f.runner.run(1);
    EXPECT_EQ(f.control().command, "start");
    const auto nonce = f.control().nonce;
    f.fakes.tray->choose(tray::kPauseEntry);
    f.fakes.tray->choose(tray::kPauseEntry);
    f.fakes.tray->choose(tray::kPauseEntry);
    f.runner.run(1);
    EXPECT_TRUE(f.control().paused);
    EXPECT_EQ(f.control().nonce, nonce) << "pausing sends no command";
    f.fakes.tray->choose(1);  // a separator: nothing
    f.fakes.tray->icon_event({.kind = platform::TrayIconEvent::Kind::Click, .button = platform::TrayIconEvent::Button::Right});
    EXPECT_TRUE(f.runner.repaint().requests().size() > 0);

    f.write_state("recording", {"Zoom"}, 185);
    f.runner.advance(800ms);
    f.runner.run(1);
    auto shown = f.fakes.tray->shown();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->menu[tray::kStatusEntry].text, "\u25CF Recording now Zoom — 3m 05s");
    EXPECT_FALSE(shown->menu[tray::kRecordEntry].enabled);
    EXPECT_TRUE(shown->menu[tray::kStopEntry].enabled);
    EXPECT_TRUE(shown->menu[tray::kPauseEntry].checked);
    EXPECT_EQ(shown->tooltip, "Sorvik — \u25CF Recording now Zoom — 3m 05s");
    EXPECT_EQ(shown->pictures_set, 2) << "the first read set the idle picture, recording and paused another";
    // Within 0.7 s of the last read nothing is read.
    f.write_state("idle");
    f.runner.advance(500ms);
    f.runner.run(1);
    EXPECT_EQ(f.fakes.tray->shown()->menu[tray::kStatusEntry].text, "\u25CF Recording now Zoom — 3m 05s");
    f.runner.advance(300ms);
    f.runner.run(1);
    EXPECT_EQ(f.fakes.tray->shown()->menu[tray::kStatusEntry].text, "Listening for meetings");
    EXPECT_EQ(f.fakes.tray->shown()->pictures_set, 3);

    // Record now, then quit, in one frame: both, in order.
    f.fakes.tray->choose(tray::kRecordEntry);
    f.fakes.tray->choose(tray::kQuitEntry);
    const auto before = f.control().nonce;
    f.runner.run(1);
    EXPECT_EQ(f.control().nonce, before + 1);
    EXPECT_TRUE(app.quitting);
    f.runner.run(1);
    EXPECT_TRUE(f.runner.ended());
}

TEST(EventsTest, TheTrayOpensTheWindow) {
    AppFixture f;
    App& app = f.start({.hidden = true});
    f.runner.run(1);
    EXPECT_TRUE(f.runner.viewport().commands().empty()) << "a hidden start takes no focus";
    f.fakes.tray->icon_event({.kind = platform::TrayIconEvent::Kind::DoubleClick, .button = platform::TrayIconEvent::Button::Right});
    f.runner.run(1);
    EXPECT_TRUE(app.visible);
    hide_window(app, f.runner.gui());
    f.fakes.tray->choose(tray::kOpenEntry);
    f.runner.run(1);
    EXPECT_TRUE(app.visible);
}

// Closing hides the window only to a tray icon that a panel shows: without a tray, or while no
// panel shows the icon (none yet at login, or the panel went away), closing and Ctrl+W minimise
// it to the task bar. Once a panel shows the icon, closing hides again.
TEST(EventsTest, WithoutAShownTrayIconClosingMinimises) {
    for (const bool has_tray : {false, true}) {
        SCOPED_TRACE(has_tray ? "a tray no panel shows" : "no tray");
        AppFixture f;
        f.fakes.tray->set_available(has_tray);
        f.fakes.tray->set_shown(false);
        App& app = f.start();
        EXPECT_EQ(app.service.tray.has_value(), has_tray);
        f.runner.run(1);
        f.runner.viewport().clear_commands();
        f.runner.request_close();
        f.runner.run(1);
        EXPECT_TRUE(app.visible);
        EXPECT_FALSE(f.runner.ended());
        EXPECT_EQ(f.runner.viewport().commands(), (std::vector<std::string>{"cancel_close", "minimise"}));
        f.runner.viewport().clear_commands();
        f.runner.press(Key::W, {.ctrl = true});
        EXPECT_TRUE(app.visible);
        EXPECT_EQ(f.runner.viewport().commands(), (std::vector<std::string>{"minimise"}));
        if (!has_tray) continue;
        f.fakes.tray->set_shown(true);
        f.runner.request_close();
        f.runner.run(1);
        EXPECT_FALSE(app.visible) << "a panel shows the icon now: hidden to it";
        EXPECT_FALSE(f.runner.ended());
        // The panel goes while the window is hidden: it comes back minimised.
        f.runner.viewport().clear_commands();
        f.fakes.tray->set_shown(false);
        f.runner.run(1);
        EXPECT_TRUE(app.visible);
        EXPECT_EQ(f.runner.viewport().commands(), (std::vector<std::string>{"show", "minimise"}));
    }
}

// A verified download is handed to the installer only when nothing is being recorded or worked
// on; the installer is the launcher's (the Linux one never runs it), and the window then quits.
TEST(EventsTest, TheInstallerHandOver) {
    AppFixture f;
    App& app = f.start();
    const std::filesystem::path installer = f.home() / "data" / "updates" / "sorvik-0.4.0.exe";
    const auto finished_download = [&] {
        app.updates.install_job = jobs::JobSlot<Result<std::filesystem::path>>::spawn(
            app.repaint, [installer](const jobs::ProgressFn&) -> Result<std::filesystem::path> { return installer; });
        ASSERT_TRUE(sorvik::testing::eventually([&] { return app.updates.install_job->has_result(); }));
    };

    // The blocker looks at the state the window last read.
    f.write_state("recording");
    f.runner.advance(1s);
    f.runner.run(1);
    finished_download();
    f.runner.run(1);
    EXPECT_TRUE(f.fakes.launcher->installers().empty());
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text,
              "The update could not be installed: Sorvik is recording a meeting. Update when it is over.");
    EXPECT_EQ(app.updates.error_text, "Sorvik is recording a meeting. Update when it is over.");

    f.write_state("idle");
    f.runner.advance(1s);
    f.runner.run(1);
    finished_download();
    f.runner.run(1);
    const auto runs = f.fakes.launcher->installers();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, installer);
    ASSERT_EQ(runs[0].args.size(), 6u);
    EXPECT_EQ(runs[0].args[0], "/SILENT");
    EXPECT_TRUE(runs[0].args[4].starts_with("/UPDATEPID="));
    EXPECT_EQ(runs[0].args[5], "/LOG=" + (paths::logs_dir() / "update-installer.log").string());
    EXPECT_TRUE(std::filesystem::is_directory(paths::logs_dir()));
    EXPECT_TRUE(app.quitting);
}

TEST(EventsTest, ADownloadThatFailedIsShown) {
    AppFixture f;
    App& app = f.start();
    app.updates.install_job = jobs::JobSlot<Result<std::filesystem::path>>::spawn(
        app.repaint, [](const jobs::ProgressFn&) -> Result<std::filesystem::path> {
            return fail_msg("the downloaded update is damaged (checksum mismatch); please try again");
        });
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.updates.install_job->has_result(); }));
    f.runner.run(1);
    EXPECT_FALSE(app.updates.install_job);
    EXPECT_EQ(app.toasts.back().text,
              "The update could not be installed: the downloaded update is damaged (checksum mismatch); please try again");
    EXPECT_FALSE(app.quitting);
}

}  // namespace
}  // namespace sorvik::ui::app
