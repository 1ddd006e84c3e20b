/*
 * Draws the timestamp button and the player strip in a headless frame runner and compares the
 * items laid out with the expected text, colours and positions. The button is also clicked for the
 * start it returns, while the strip is checked for passing its view on to the callback that fills
 * it.
 */
#include "ui/meetings/player.hpp"

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {
namespace {

using headless::FrameRunner;
using widgets::Kind;

TEST(TimestampButton, CaptionColourAndTheStartItAsksFor) {
    struct Case {
        std::optional<double> seconds;
        const char* time;  // shown after the play icon; none: nothing drawn
        double start;
    };
    // The caption drops fractions and gains an hours part from 3600 s on. The start lies one
    // second before the stamp but not below zero: 75.9 gives "01:15" and 74.9, while 0.4 and -5
    // both give 0.
    const Case cases[] = {
        {0.4, "00:00", 0},          {3599.9, "59:59", 3598.9}, {3600, "01:00:00", 3599},
        {-5, "00:00", 0},           {75.9, "01:15", 74.9},     {std::nullopt, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time ? c.time : "none");
        FrameRunner runner;
        std::optional<double> asked;
        runner.on_frame([&](widgets::Gui& g) {
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
                // Stored only when a start comes back, so frames without a click do not wipe the
                // answer.
                if (auto start = timestamp_button(g, c.seconds, "stamp")) asked = start;
            });
        });
        runner.run(2);
        // Without a time there is no button to hover or click, so the case ends here.
        if (!c.time) {
            EXPECT_FALSE(runner.log().find_id("stamp"));
            continue;
        }
        const widgets::Item& button = runner.find_id("stamp");
        EXPECT_EQ(button.text, theme::glyph(theme::icon::kPlay) + " " + c.time);
        EXPECT_EQ(button.color, theme::palette(false).primary);
        runner.hover(button.text);
        EXPECT_TRUE(runner.log().find("Play from here", Kind::Tooltip));
        runner.click_id("stamp");
        ASSERT_TRUE(asked);
        EXPECT_NEAR(*asked, c.start, 1e-9);
    }
}

TEST(PlayerStrip, FramesTheBarAndHandsItTheView) {
    FrameRunner runner({.dark = true});
    std::optional<PlayerStripView> given;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(true).background}, [&] {
            player_strip(g, {.held = true, .position = 12, .duration = 60}, [&](const PlayerStripView& v) {
                // Copied out, since the checks run after the frames are over.
                given = v;
                widgets::button(g, "play");
            });
        });
    });
    runner.run(2);
    const widgets::Item& strip = *runner.log().find_id("player");
    const theme::Palette& p = theme::palette(true);
    EXPECT_EQ(strip.kind, Kind::Frame);
    EXPECT_EQ(strip.color, p.card);
    EXPECT_EQ(strip.border, p.border);
    EXPECT_EQ(strip.rounding, 12);
    const widgets::Item& play = runner.find("play");
    // The content starts 12 points in from the strip's left edge and 8 down from its top.
    EXPECT_FLOAT_EQ(play.rect.x - strip.rect.x, 12);
    EXPECT_FLOAT_EQ(play.rect.y - strip.rect.y, 8);
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->held);
    EXPECT_EQ(given->duration, 60);
}

}  // namespace
}  // namespace sorvik::ui::meetings
