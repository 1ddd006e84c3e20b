/*
 * Runs whole frames of the window without a desktop and checks what each one leaves in the app's
 * state, the frame log and the viewport's commands. A test fills the fixture, starts the app,
 * moves the clock with `advance` where an interval matters, and draws with `run`. Jobs run on
 * threads of their own, so a test first waits with `eventually` for a result and then runs a
 * frame, because a finished result reaches the lists, toasts or sizes only when a frame takes it.
 */
#include "ui/app/frame.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "activity/activity.hpp"
#include "app_fixture.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "support/testing.hpp"
#include "ui/app/central.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using widgets::Key;
using widgets::Kind;

TEST(FrameTest, StepsRunInTheirOrder) {
    AppFixture f;
    App& app = f.start();
    FrameTrace trace;
    // The frame is driven through this callback so that the trace can be passed in; each step adds
    // its name to it.
    f.runner.on_frame([&](widgets::Gui& g) { update_main_window(app, g, &trace); });
    // Past the 3 s interval between reads of the lists, so that "reload" is among the steps of
    // this frame.
    f.runner.advance(4s);
    f.runner.run(1);
    EXPECT_EQ(trace, (FrameTrace{"language", "reload", "sizes", "checks", "meeting-jobs", "message-jobs", "left-panel",
                                 "central", "dialogs", "toasts", "shortcuts", "playback"}));
    // The lists are read in the background; the frame that takes them traces the step too.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return !app.list_job;
    }));
    // The polling frames above wrote to the same trace, so it is emptied before the next single
    // frame is compared.
    trace.clear();
    // With an onboarding set, its step takes the place of the left panel, central area and
    // dialogs, and shortcuts and playback are left out; toasts still run. "reload" is missing too,
    // because the clock has not moved since the last read.
    app.onboarding = OnboardingState{};
    f.runner.run(1);
    EXPECT_EQ(trace, (FrameTrace{"language", "sizes", "checks", "meeting-jobs", "message-jobs", "onboarding", "toasts"}));
}

// Every 3 s the lists are read again on a job's thread, not the window's; the frame takes the
// result, and a meeting changed on disk meanwhile shows with its new title.
TEST(FrameTest, ListsAreReadOffTheWindowThreadAndPickUpAChangedMeeting) {
    AppFixture f;
    meeting::MeetingEntry m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    f.add_meeting("Planning", "2025-03-04T14:00:00Z");
    App& app = f.start();
    f.runner.run(2);
    ASSERT_EQ(app.meetings.size(), 2u);
    // Only the test's own entry and the file on disk change here; the new title can reach
    // `app.meetings` only by another read.
    m.meta.title = "Weekly sync, moved";
    ASSERT_TRUE(meeting::save(m));
    f.runner.advance(4s);
    f.runner.run(1);
    EXPECT_TRUE(app.list_job) << "the read runs in the background";
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return !app.meetings.empty() && app.meetings.front().meta.title == "Weekly sync, moved";
    }));
    // The test's thread is the one that runs the frames, so a different id shows that the read
    // happened on the job's thread.
    EXPECT_NE(app.lists_read_by, std::this_thread::get_id());
    EXPECT_EQ(app.meetings.size(), 2u);
    EXPECT_TRUE(f.runner.log().find("Weekly sync, moved")) << f.runner.log().dump();
}

TEST(FrameTest, LayoutColoursAndTheNarrowPanel) {
    struct Case {
        float width;
        bool dark;
        float sidebar;
    };
    // 900 and 899 stand on either side of the narrow limit. The room right of the sidebar is 1240
    // - 236 = 1004, 900 - 236 = 664 and 899 - 64 = 835, so the 899 window has more of it than the
    // 900 one, and the column choice must follow this remainder, not the window's width.
    const Case cases[] = {{1240, false, 236}, {900, true, 236}, {899, false, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        AppFixture f(testing::kSettledConfig, {.display = {c.width, 800}, .dark = c.dark});
        f.start();
        f.runner.run(2);
        const widgets::Item* sidebar = f.runner.log().find_id("sidebar");
        // Wide enough for two columns, the meeting list's panel stands first right of the left panel.
        const bool two_columns = c.width - c.sidebar >= kTwoColumnWidth;
        const widgets::Item* central = f.runner.log().find_id(two_columns ? "meeting-list-panel" : "central");
        ASSERT_TRUE(sidebar && central);
        const theme::Palette& p = theme::palette(c.dark);
        EXPECT_FLOAT_EQ(sidebar->rect.w, c.sidebar);
        EXPECT_EQ(sidebar->color, p.panel_background);
        EXPECT_EQ(central->color, p.background);
        // The meetings page: the meeting list beside the page, or alone in a narrow window.
        const widgets::Item* list = f.runner.log().find_id("meeting-list-panel");
        if (!two_columns) {
            EXPECT_EQ(list, nullptr);
            EXPECT_FLOAT_EQ(central->rect.x, c.sidebar);
        } else {
            ASSERT_TRUE(list);
            EXPECT_FLOAT_EQ(list->rect.x, c.sidebar);
        }
        EXPECT_EQ(f.app().narrow, c.width < 900);
    }
}

TEST(FrameTest, FontsFollowTheInterfaceLanguageWithoutARestart) {
    if (!theme::load_system_fonts().cjk) SORVIK_SKIP_WITHOUT_TOOL("no CJK font on this computer");
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    // Reads the definitions afresh at each call, since a frame may have replaced them; the
    // family's first entry is the font tried first.
    const auto proportional = [&] { return f.runner.gui().font_definitions().families.at("proportional").front(); };
    EXPECT_EQ(proportional(), theme::kSansEntry);
    app.config.ui_language = "ja";
    f.runner.run(1);
    EXPECT_EQ(proportional(), "cjk");
    app.config.ui_language = "en";
    f.runner.run(1);
    EXPECT_EQ(proportional(), theme::kSansEntry);
}

TEST(FrameTest, FinishedMeetingJobsBecomeToastsInStartingOrder) {
    AppFixture f;
    const auto imported = f.add_meeting("Imported call", "2025-03-06T10:00:00Z");
    const auto other = f.add_meeting("Planning", "2025-03-04T09:00:00Z");
    App& app = f.start({.meeting = other.meta.id});
    // Adds a job that ends at once with the given result. An empty id stands for an import, which
    // has no meeting yet; its result is the id of the meeting it made.
    const auto job = [&](std::string id, std::string label, Result<std::string> result) {
        app.meeting_jobs.push_back(MeetingJob{
            std::move(id), std::move(label),
            jobs::JobSlot<Result<std::string>>::spawn(app.repaint, [result](const jobs::ProgressFn&) { return result; })});
    };
    job(other.meta.id, "Writing notes", std::string(other.meta.id));
    // Cancelling arrives as an error value, yet its toast must read "stopped" and not be marked as
    // an error, unlike the failure below.
    job(other.meta.id, "Transcribing", Result<std::string>(std::unexpected(activity::cancelled())));
    job(other.meta.id, "Exporting", fail_msg("disk full"));
    job("", "Importing", std::string(imported.meta.id));
    // The jobs may finish in any order. Waiting for all four lets a single frame take them
    // together, so the toasts' indexes show the starting order.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        return std::all_of(app.meeting_jobs.begin(), app.meeting_jobs.end(), [](const MeetingJob& j) { return j.slot.has_result(); });
    }));
    f.runner.run(1);
    EXPECT_TRUE(app.meeting_jobs.empty());
    ASSERT_EQ(app.toasts.size(), 4u);
    EXPECT_EQ(app.toasts[0].text, "Writing notes finished.");
    EXPECT_EQ(app.toasts[1].text, "Transcribing stopped.");
    EXPECT_FALSE(app.toasts[1].error);
    EXPECT_EQ(app.toasts[2].text, "Exporting: disk full");
    EXPECT_TRUE(app.toasts[2].error);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->id(), imported.meta.id) << "an import opens the meeting it made";

    // These jobs carry no label: the result's text is the whole toast.
    app.job_messages.push_back(jobs::JobSlot<Result<std::string>>::spawn(
        app.repaint, [](const jobs::ProgressFn&) -> Result<std::string> { return std::string("Saved notes.md"); }));
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.job_messages.front().has_result(); }));
    f.runner.run(1);
    EXPECT_EQ(app.toasts.back().text, "Saved notes.md");
}

TEST(FrameTest, ListsAreReadAgainAfterThreeSeconds) {
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    EXPECT_TRUE(app.meetings.empty());
    f.add_meeting("Standup", "2025-03-05T09:00:00Z");
    // 2.9 s is still too early; the 0.2 s added below make 3.1 s and start the read.
    f.runner.advance(2900ms);
    f.runner.run(1);
    EXPECT_TRUE(app.meetings.empty());
    f.runner.advance(200ms);
    f.runner.run(1);
    // Read in the background: a later frame takes it.
    EXPECT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return app.meetings.size() == 1;
    }));
}

TEST(FrameTest, FolderSizesAreMeasuredOnAJobAtMostEvery30Seconds) {
    AppFixture f;
    const auto m = f.add_meeting("Standup", "2025-03-05T09:00:00Z");
    App& app = f.start();
    f.runner.run(1);
    ASSERT_TRUE(app.meeting_list.size_job);
    // `has_result` only looks; the job stays in place until the next frame stores the sizes and
    // clears it.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.meeting_list.size_job->slot.has_result(); }));
    f.runner.run(1);
    EXPECT_FALSE(app.meeting_list.size_job);
    EXPECT_GT(app.meeting_list.meeting_sizes.at(m.meta.id), 0u);
    f.runner.advance(20s);
    f.runner.run(1);
    EXPECT_FALSE(app.meeting_list.size_job);
    // 20 s and 10 s together reach the 30 s limit, so this frame starts a new measurement.
    f.runner.advance(10s);
    f.runner.run(1);
    EXPECT_TRUE(app.meeting_list.size_job);
}

TEST(FrameTest, KeysOfTheWindow) {
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    // `press` runs the frame that handles the key, so no `run` follows. The window stays hidden
    // from here on, and Ctrl+Q must still work then.
    f.runner.press(Key::W, {.ctrl = true});
    EXPECT_FALSE(app.visible);
    EXPECT_FALSE(f.runner.ended());
    f.runner.press(Key::Q);  // without Ctrl: nothing
    EXPECT_FALSE(app.quitting);
    f.runner.press(Key::Q, {.ctrl = true});
    EXPECT_TRUE(app.quitting);
    EXPECT_TRUE(f.runner.ended());
}

TEST(FrameTest, DuringTheOnboardingShortcutsDoNothingButToastsShow) {
    // Not marked as onboarded, so the onboarding opens; the current version is given as seen,
    // which keeps the update notice away from the toasts.
    AppFixture f("seen_version = \"0.3.4\"\ncheck_updates = false\n");
    App& app = f.start();
    ASSERT_TRUE(app.onboarding);
    toast(app, "hello");
    f.runner.run(2);
    f.runner.press(Key::Q, {.ctrl = true});
    EXPECT_FALSE(app.quitting);
    EXPECT_EQ(f.runner.log().find_id("sidebar"), nullptr);
    EXPECT_NE(f.runner.log().find("hello"), nullptr);
}

// The notice after an update: shown for a start after an update (and for an onboarded user whose
// version is empty), recorded silently on a first start, never twice.
TEST(FrameTest, TheNoticeAfterAnUpdate) {
    struct Case {
        const char* name;
        std::string config;
        bool notice;
    };
    // With neither key it is a first start. An older version, or `onboarded` without a version,
    // means an update; the current version means there is nothing to tell.
    const Case cases[] = {
        {"first start", "check_updates = false\n", false},
        {"after an update", "seen_version = \"0.3.1\"\ncheck_updates = false\n", true},
        {"onboarded, no version yet", "onboarded = true\ncheck_updates = false\n", true},
        {"this version seen", "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f(c.config);
        App& app = f.start();
        const auto notices = std::count_if(app.toasts.begin(), app.toasts.end(), [](const Toast& t) {
            return t.text == "Sorvik was updated to 0.3.4. See what's new in Settings → Updates.";
        });
        EXPECT_EQ(notices, c.notice ? 1 : 0);
        // Read back from disk: the start must have saved the version in every case, also where no
        // notice was shown.
        auto saved = config::load();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->seen_version, "0.3.4");
        // The second start gets the config the first one saved; it is read before the new fixture
        // is built.
        AppFixture again(sorvik::testing::read_file(config::path()));
        EXPECT_TRUE(again.start().toasts.empty()) << "a second start shows nothing";
    }
}

TEST(FrameTest, AStartShowsTheNewestMeetingOrWhatWasAskedFor) {
    AppFixture f;
    f.add_meeting("Planning", "2025-03-04T09:00:00Z");
    const auto newest = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    // No meeting is named, so the newest by date is opened, and the tab asked for applies to it.
    App& app = f.start({.tab = "speakers"});
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->id(), newest.meta.id);
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Speakers);
    f.runner.run(2);
    EXPECT_NE(f.runner.log().find("Weekly sync"), nullptr) << f.runner.log().dump();
    EXPECT_NE(f.runner.log().find("\uE4D6  Speakers"), nullptr);
    EXPECT_EQ(f.runner.viewport().commands().front(), "focus") << "a shown start takes the focus";
}

TEST(FrameTest, WithNoMeetingsTheTabStillSwitchesThePage) {
    AppFixture f;
    // "projects" names a page rather than a tab of a meeting, so it must take effect even with no
    // meeting to open.
    App& app = f.start({.tab = "projects"});
    EXPECT_FALSE(app.meeting_page.meeting);
    EXPECT_EQ(app.page, Page::Projects);
}

}  // namespace
}  // namespace sorvik::ui::app
