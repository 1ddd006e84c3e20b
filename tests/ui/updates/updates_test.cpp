#include "ui/updates/updates.hpp"

#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui::updates {
namespace {

namespace fs = std::filesystem;

TEST(UpdatesTest, WhatKeepsAnUpdateFromBeingInstalled) {
    const std::string recording = "Sorvik is recording a meeting. Update when it is over.";
    const std::string working = "Sorvik is still working on a meeting. Update when it is done.";
    struct Case {
        std::optional<std::string> state;
        bool jobs;
        bool activities;
        std::optional<std::string> reason;
    };
    // Arming and cooldown block like a running recording, while paused does not. When a recording
    // and other work coincide, the recording is the reason given. Work blocks even when there is
    // no recorder state, as in the last row.
    const Case cases[] = {
        {std::nullopt, false, false, std::nullopt}, {"idle", false, false, std::nullopt},
        {"paused", false, false, std::nullopt},     {"arming", false, false, recording},
        {"recording", true, true, recording},        {"cooldown", false, false, recording},
        {"idle", true, false, working},              {std::nullopt, false, true, working},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.value_or("-"));
        EXPECT_EQ(install_blocker(c.state, c.jobs, c.activities), c.reason);
    }
}

TEST(UpdatesTest, TheInstallersCommandLine) {
    // The process id is written as decimal text, 4242 becoming /UPDATEPID=4242, and each option is
    // an argument of its own.
    const auto launch = installer_launch("/data/updates/sorvik-0.4.0.exe", 4242, "/data/logs/update-installer.log");
    EXPECT_EQ(launch.program, fs::path("/data/updates/sorvik-0.4.0.exe"));
    EXPECT_EQ(launch.args, (std::vector<std::string>{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                                     "/UPDATEPID=4242", "/LOG=/data/logs/update-installer.log"}));
}

TEST(UpdatesTest, TheHandOverGoesThroughTheLauncher) {
    sorvik::testing::TempDir home;
    // Has to be set before hand_over and logs_dir run, so that both resolve inside the temporary
    // folder.
    sorvik::testing::EnvGuard env("SORVIK_HOME", home.path().string());
    platform::FakeLauncher launcher;
    ASSERT_TRUE(hand_over(home / "sorvik-0.4.0.exe", launcher));
    ASSERT_EQ(launcher.installers().size(), 1u);
    // Nothing in the test makes this folder. It has to exist after the hand-over because the
    // installer's log is written there.
    EXPECT_TRUE(fs::is_directory(paths::logs_dir()));
    launcher.set_failure("permission denied");
    auto failed = hand_over(home / "sorvik-0.4.0.exe", launcher);
    ASSERT_FALSE(failed);
    // The launcher's own reason is kept behind a prefix that says what was being attempted.
    EXPECT_EQ(failed.error().full(), "starting the update: permission denied");
}

// A check runs on a job against the feed; a second request while it runs changes nothing.
TEST(UpdatesTest, ChecksRunOnAJobOneAtATime) {
    sorvik::testing::TempDir home;
    sorvik::testing::EnvGuard env("SORVIK_HOME", home.path().string());
    // One response is scripted, for the one check that may run. Version 9.0.0 is meant to be above
    // the running version, or nothing would be offered.
    sorvik::testing::HttpServer server({sorvik::testing::ScriptedResponse::text(
        200, R"({"latest": {"windows": {"version": "9.0.0", "url": "https://example.org/s.exe", "sha256": "00",
                 "size": 1}}, "releases": [{"version": "9.0.0"}]})",
        {{"Content-Type", "application/json"}})});
    sorvik::testing::EnvGuard url("SORVIK_UPDATE_URL", server.url() + "/feed.json");
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    // Declared after the server, the guards and the repaint recorder, so it is destroyed before
    // them.
    UpdatesState state;
    spawn_update_check(state, repaint, false);
    ASSERT_TRUE(state.check_job);
    // Passes true where the first call passed false. The flag staying false shows that the second
    // request left the running check alone.
    spawn_update_check(state, repaint, true);
    EXPECT_FALSE(state.manual) << "a check that runs keeps its kind";
    // The job runs beside the test, so the result is polled for before it is taken.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return state.check_job->has_result(); }));
    auto result = state.check_job->take_result();
    // Two layers: the outer one says whether the job handed over a result, the inner one whether
    // the check succeeded.
    ASSERT_TRUE(result && *result) << (result ? result->error().full() : "");
    ASSERT_TRUE((*result)->available);
    EXPECT_EQ((*result)->available->version, "9.0.0");
    // The job asks for a frame after it hands over its result.
    EXPECT_TRUE(sorvik::testing::eventually([&] { return !repaint->requests().empty(); }))
        << "the finished job asks for a frame";
}

// The panel of an offered update by situation: the notes in the interface language or else in
// English, the heading without an empty date, and one of the primary button, the disabled button
// with its reason, the link to the website, or only the progress while it downloads.
TEST(UpdatesTest, ThePanelOfAnOfferedUpdate) {
    i18n::set_current_ui_language(i18n::UiLanguage::English);
    const update::Download offer{.version = "0.4.0", .url = "http://127.0.0.1/x", .sha256 = "00", .size = 1};
    // The first release has no date and has English and Russian lines; the second has a date and
    // only Japanese lines. The panel is asked for "uz", which neither has, so both fallbacks are
    // exercised at once.
    const std::vector<update::Release> releases{
        {.version = "0.4.0", .date = "", .notes = {{"en", {"Faster search"}}, {"ru", {"Быстрый поиск"}}}},
        {.version = "0.3.5", .date = "2026-01-02", .notes = {{"ja", {"修正"}}}}};
    const std::string blocked = "Sorvik is recording a meeting. Update when it is over.";
    struct Case {
        const char* name;
        bool downloading;
        std::optional<std::string> exe_error, blocker;
        bool button, enabled, link, progress;
    };
    // A missing program file replaces the button with the website link, whereas a blocker keeps
    // the button but disables it. The last row has a blocker as well, to show that a running
    // download hides both the button and the reason.
    const Case cases[] = {
        {"ready", false, std::nullopt, std::nullopt, true, true, false, false},
        {"blocked", false, std::nullopt, blocked, true, false, false, false},
        {"no program file", false, std::string("cannot find the program"), std::nullopt, false, false, true, false},
        {"downloading", true, std::nullopt, blocked, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::FrameRunner runner;
        // Collected with |= over the frames, so a request returned in any one frame is still set
        // when the test looks at it.
        PanelRequests asked;
        runner.on_frame([&](widgets::Gui& g) {
            const PanelInputs in{.offer = offer, .releases = releases, .language = "uz", .downloading = c.downloading,
                                 .exe_error = c.exe_error, .blocker = c.blocker};
            // The progress row is drawn by the caller's function, so finding its label shows that
            // the panel called it.
            const PanelRequests r = update_panel(g, in, [&] { widgets::label(g, "progress-row"); });
            asked.install |= r.install;
            asked.open_website |= r.open_website;
        });
        runner.run(1);
        // Read completely before the click below, which runs further frames.
        const auto& log = runner.log();
        EXPECT_NE(log.find("Sorvik 0.4.0 is available"), nullptr);
        EXPECT_NE(log.find("Sorvik 0.4.0"), nullptr) << "no dot without a date";
        EXPECT_NE(log.find("Sorvik 0.3.5  \u00B7  2026-01-02"), nullptr);
        EXPECT_NE(log.find("Faster search"), nullptr) << "English when the language has no lines";
        EXPECT_EQ(log.find("Быстрый поиск"), nullptr);
        EXPECT_EQ(log.find("修正"), nullptr) << "no English lines: none";
        const widgets::Item* button = log.find_id("update-now");
        EXPECT_EQ(button != nullptr, c.button);
        if (button) {
            EXPECT_EQ(button->enabled, c.enabled);
        }
        // The reason shows in the "blocked" row only; the downloading row has the same blocker but
        // must not print it.
        EXPECT_EQ(log.find(blocked) != nullptr, c.blocker && !c.downloading);
        EXPECT_EQ(log.find_id("update-website") != nullptr, c.link);
        EXPECT_EQ(log.find("progress-row") != nullptr, c.progress);
        // Only an enabled button is clicked. The request has to be set right after the click, with
        // no extra run.
        if (c.button && c.enabled) {
            runner.click_id("update-now");
            EXPECT_TRUE(asked.install);
        }
        if (c.link) {
            runner.click_id("update-website");
            EXPECT_TRUE(asked.open_website);
        }
    }
}

TEST(UpdatesTest, TheInstalledVersionsNotesCollapseOpenOnlyWithoutAnOffer) {
    const update::Release current{.version = "0.3.4", .date = "", .notes = {{"en", {"Faster search"}}}};
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "an update is offered" : "up to date");
        headless::FrameRunner runner;
        // The last argument is the initial open state. It is passed again on every frame, yet must
        // not undo the user's click.
        runner.on_frame([&](widgets::Gui& g) { installed_notes(g, current, "en", !offered); });
        runner.run(2);
        const widgets::Item* section = runner.log().find_id("update-this-version");
        // ASSERT, since the pointer is read on the next line.
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->text, "What's new in your version (0.3.4)");
        EXPECT_EQ(runner.log().find("Faster search") != nullptr, !offered);
        // The user's choice stands from then on.
        runner.click_id("update-this-version");
        runner.run(1);
        // One click inverts the start: the notes that began open without an offer are now hidden,
        // and those that began closed are shown.
        EXPECT_EQ(runner.log().find("Faster search") != nullptr, offered);
    }
}

}  // namespace
}  // namespace sorvik::ui::updates
