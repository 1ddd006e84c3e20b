/*
 * Checks the numbers from which switches, setting rows, navigation rows and empty states are
 * drawn. A rectangle and a few state flags go in, and positions, radii and colours come out, so no
 * window is needed. Some positions are snapped to 1/32 of a point, which the expected values take
 * into account.
 */
#include <gtest/gtest.h>

#include "ui/theme/widget_geometry.hpp"

namespace sorvik::ui::theme {
namespace {

TEST(SwitchShape, TrackKnobAndHover) {
    const Rect box{100.3f, 50.01f, kSwitchWidth, kSwitchHeight};
    const SwitchShape off = switch_shape(box, false, 0, false, false);
    // 100.3 × 32 = 3209.6 rounds to 3210, and 3210 / 32 = 100.3125. The knob is placed from this
    // snapped edge, not from the original 100.3.
    EXPECT_FLOAT_EQ(off.track.x, 100.3125f);  // snapped to 1/32
    EXPECT_FLOAT_EQ(off.track.y, 50.0f);
    EXPECT_FLOAT_EQ(off.track_radius, 9);
    EXPECT_FLOAT_EQ(off.knob_radius, 6.5f);
    EXPECT_FLOAT_EQ(off.knob_x, 100.3125f + 8.5f);
    EXPECT_FLOAT_EQ(off.knob_y, 50.0f + 8.5f);
    EXPECT_EQ(off.track_color, palette(false).border);
    const SwitchShape on = switch_shape(box, true, 1, false, true);
    EXPECT_FLOAT_EQ(on.knob_x, 100.3125f + 30 - 8.5f);
    EXPECT_EQ(on.track_color, palette(true).primary);
    const SwitchShape half = switch_shape(box, true, 0.5f, true, true);
    // The knob's centre runs from 8.5 to 21.5, so halfway is 15.
    EXPECT_FLOAT_EQ(half.knob_x, 100.3125f + 15);
    // The track takes the colour of the on state even at half travel; only the knob's position
    // follows the progress.
    EXPECT_EQ(half.track_color, lightened(palette(true).primary));  // 15 % lighter under the pointer
    EXPECT_EQ(half.knob_color, rgb(255, 255, 255));

    // The onboarding's 44 × 24 switch: radius 12, knob 9, its centre 12 from either end.
    const Rect large{10, 20, kLargeSwitchWidth, kLargeSwitchHeight};
    const SwitchShape large_off = switch_shape(large, false, 0, false, false, kLargeSwitchKnob);
    EXPECT_FLOAT_EQ(large_off.track_radius, 12);
    EXPECT_FLOAT_EQ(large_off.knob_radius, 9);
    EXPECT_FLOAT_EQ(large_off.knob_x, 10 + 12);
    EXPECT_FLOAT_EQ(large_off.knob_y, 20 + 12);
    EXPECT_FLOAT_EQ(switch_shape(large, true, 1, false, false, kLargeSwitchKnob).knob_x, 10 + 44 - 12);
}

TEST(SettingRowForm, StacksBelow520) {
    struct Case {
        float width;
        bool stacked;
        float label;
    };
    // The label takes 45 % of the width, 234 of 520 and 315 of 700, up to a limit of 340: at 1000
    // it would otherwise be 450. A stacked row reserves no label column.
    const Case cases[] = {{520, false, 234}, {519.9f, true, 0}, {1000, false, 340}, {300, true, 0}, {700, false, 315}};
    for (const Case& c : cases) {
        const SettingRowForm f = setting_row_form(c.width);
        EXPECT_EQ(f.stacked, c.stacked) << c.width;
        EXPECT_FLOAT_EQ(f.label_width, c.label) << c.width;
    }
}

TEST(NavShape, FillsGlyphsAndBadges) {
    const Palette& p = palette(false);
    const NavColors colors{p.card_alt, p.text, p.weak_text, p.primary, p.warning};
    const Rect row{10, 100, 200, kNavRowHeight};
    // The flags are compact, selected, hovered and badge wanted, followed by the count.
    const NavShape plain = nav_shape(row, colors, false, false, false, true, 0);
    EXPECT_FALSE(plain.background);
    EXPECT_FALSE(plain.badge_text);  // a count of 0 shows no badge, even when asked
    EXPECT_EQ(plain.icon_color, p.weak_text);
    EXPECT_FLOAT_EQ(plain.icon_x, 28);
    EXPECT_EQ(plain.label_x, 48.0f);
    const NavShape hovered = nav_shape(row, colors, false, false, true, false, 5);
    EXPECT_EQ(hovered.background, scaled(p.card_alt, 0.6f));
    EXPECT_FALSE(hovered.badge_text);  // not asked for
    // Hovering a selected row does not change its background.
    const NavShape selected = nav_shape(row, colors, false, true, true, true, 1234);
    EXPECT_EQ(selected.background, p.card_alt);
    EXPECT_EQ(selected.text_color, p.text);
    EXPECT_EQ(selected.icon_color, p.primary);
    EXPECT_EQ(selected.badge_text, "1234");
    // The badge is placed from the row's right edge, 10 + 200 = 210.
    EXPECT_FLOAT_EQ(selected.badge_x, 210 - 16);
    EXPECT_FLOAT_EQ(selected.badge_y, 117);
    const NavShape compact = nav_shape(row, colors, true, false, false, true, 3);
    EXPECT_FLOAT_EQ(compact.icon_size, 19);
    // A compact row centres its icon, 10 + 200 / 2, and has no label position at all, so the badge
    // moves up into the corner.
    EXPECT_FLOAT_EQ(compact.icon_x, 110);
    EXPECT_FALSE(compact.label_x);
    EXPECT_FLOAT_EQ(compact.badge_x, 202);
    EXPECT_FLOAT_EQ(compact.badge_y, 108);
}

TEST(SharedWidgets, EmptyStateSpaceAndCaptions) {
    EXPECT_FLOAT_EQ(empty_state_top_space(100), 22);
    // The space is 22 % of the height: 333 × 0.22 = 73.26, and 73.26 × 32 = 2344.32 rounds to
    // 2344, which is 73.25.
    EXPECT_FLOAT_EQ(empty_state_top_space(333), 73.25f);  // 73.26 rounded to 1/32
    EXPECT_EQ(icon_label("\uE4A6", "Delete"), "\uE4A6  Delete");
    // The two separating spaces stay even when the text is empty.
    EXPECT_EQ(icon_label("\uE4A6", ""), "\uE4A6  ");
}

}  // namespace
}  // namespace sorvik::ui::theme
