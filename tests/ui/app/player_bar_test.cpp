// The player bar: its read-out and speed texts, the seek target, and the bar in the window
// under the meeting page, where its buttons take clicks.
#include "ui/app/player_bar.hpp"

#include <gtest/gtest.h>

#include "player_fixture.hpp"

namespace sorvik::ui::app {
namespace {

TEST(PlayerBar, ReadoutSpeedAndSeekTarget) {
    struct Case {
        double position, duration;
        std::string shown;
    };
    for (const Case& c : {Case{75.9, 2710, "01:15 / 45:10"}, Case{3725, 3725, "01:02:05 / 01:02:05"},
                          Case{3599.9, 4200, "59:59 / 01:10:00"}, Case{-4, 0, "00:00 / 00:00"}})
        EXPECT_EQ(player_readout(c.position, c.duration), c.shown);
    EXPECT_EQ(speed_text(1.0f), "1×");
    EXPECT_EQ(speed_text(1.25f), "1.25×");
    EXPECT_EQ(speed_text(0.75f), "0.75×");
    EXPECT_EQ(speed_text(1.5f), "1.5×");
    EXPECT_DOUBLE_EQ(seek_target(100, 150, 100, 200), 25);
    EXPECT_DOUBLE_EQ(seek_target(100, 50, 100, 200), 0) << "left of the track";
    EXPECT_DOUBLE_EQ(seek_target(100, 900, 100, 200), 100);
    EXPECT_DOUBLE_EQ(seek_target(0, 150, 100, 200), 0);
}


// The bar lies inside the central panel in both layouts (beside the list and alone), and its
// controls act on the window's player.
TEST(PlayerBar, SitsInsideThePanelAndItsControlsAct) {
    for (const float width : {1240.0f, 900.0f}) {
        SCOPED_TRACE(width);
        testing::PlayerFixture p(60, {.display = {width, 800}});
        App& app = p.app();
        app.meeting_page.tab = MeetingTab::Transcript;
        p.f.runner.run(3);
        const widgets::FrameLog& log = p.f.runner.log();
        const widgets::Item* panel = log.find_id("central");
        const widgets::Item* strip = log.find_id("player");
        ASSERT_TRUE(panel && strip) << log.dump();
        EXPECT_LE(strip->rect.right(), panel->rect.right()) << log.dump();
        EXPECT_LE(strip->rect.bottom(), panel->rect.bottom()) << log.dump();
        // Every row of the page fits the panel too.
        for (const widgets::Item& item : log.items()) {
            if (item.scope == "meeting-list-panel" || item.rect.w <= 0 || item.rect.x < panel->rect.x) continue;
            EXPECT_LE(item.rect.right(), panel->rect.right() + 0.5f) << item.id;
        }
        EXPECT_TRUE(log.find("00:00 / 01:00")) << "this meeting's stored length while not loaded";

        ASSERT_TRUE(app.meeting_page.follow_playback);
        p.f.runner.click_id("player-follow");
        EXPECT_FALSE(app.meeting_page.follow_playback) << "the rightmost control takes its click";

        // Not loaded: a click at the middle of the seek bar starts this meeting at half its length.
        const widgets::Rect seek = p.f.runner.find_id("player-seek").rect;
        p.f.runner.click_at({seek.x + seek.w / 2, seek.y + seek.h / 2});
        ASSERT_EQ(app.playback.meeting_id, app.meeting_page.meeting->id());
        EXPECT_NEAR(app.playback.player->position(), 30, 0.5);
        EXPECT_TRUE(app.playback.player->poll());
        p.f.runner.click_id("player-back");
        EXPECT_NEAR(app.playback.player->position(), 20, 0.5);
        p.f.runner.click_id("player-play");
        EXPECT_FALSE(app.playback.player->poll()) << "play toggles to pause once loaded";
        p.f.runner.run(1);
        EXPECT_TRUE(p.f.runner.log().find(player_readout(app.playback.player->position(), 60))) << "the loaded player's place";
    }
}

}  // namespace
}  // namespace sorvik::ui::app
