// The player bar: its read-out and speed texts and the seek target.
#include "ui/mod/player_bar.hpp"

#include <gtest/gtest.h>


namespace sorvik::ui {
namespace {

TEST(PlayerBar, ReadoutSpeedAndSeekTarget) {
    struct Case {
        double position, duration;
        std::string shown;
    };
    // Seconds are cut, not rounded: 75.9 shows 01:15. Each side takes hours only from its own 3600
    // s on, so 3599.9 stays 59:59 beside 01:10:00.
    for (const Case& c : {Case{75.9, 2710, "01:15 / 45:10"}, Case{3725, 3725, "01:02:05 / 01:02:05"},
                          Case{3599.9, 4200, "59:59 / 01:10:00"}, Case{-4, 0, "00:00 / 00:00"}})
        EXPECT_EQ(player_readout(c.position, c.duration), c.shown);
    EXPECT_EQ(speed_text(1.0f), "1×");
    EXPECT_EQ(speed_text(1.25f), "1.25×");
    EXPECT_EQ(speed_text(0.75f), "0.75×");
    EXPECT_EQ(speed_text(1.5f), "1.5×");
    // The track starts at 100 and is 200 wide: (150 - 100) / 200 of 100 s gives 25. Clicks outside
    // clamp to 0 or the duration.
    EXPECT_DOUBLE_EQ(seek_target(100, 150, 100, 200), 25);
    EXPECT_DOUBLE_EQ(seek_target(100, 50, 100, 200), 0) << "left of the track";
    EXPECT_DOUBLE_EQ(seek_target(100, 900, 100, 200), 100);
    EXPECT_DOUBLE_EQ(seek_target(0, 150, 100, 200), 0);
}

}  // namespace
}  // namespace sorvik::ui
