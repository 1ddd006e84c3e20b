/*
 * Checks colour arithmetic and the choice of speaker colours. Palette colours carry straight alpha
 * and are premultiplied before they are compared with the stored channel values, while scaling by
 * a factor goes through premultiplied form and back. Speaker labels are turned into table entries.
 */
#include <gtest/gtest.h>

#include "ui/theme/palette.hpp"

namespace sorvik::ui::theme {
namespace {

TEST(Palette, TintsPremultiplyToTheStoredValues) {
    struct Case {
        bool dark;
        // A pointer to member lets one row name a colour role that is then read from either the
        // light or the dark palette.
        Color Palette::*role;
        Color stored;
    };
    const Case cases[] = {
        {false, &Palette::primary_tint, {9, 10, 26, 30}},   {true, &Palette::primary_tint, {18, 18, 43, 46}},
        {false, &Palette::danger_tint, {24, 6, 8, 28}},     {true, &Palette::danger_tint, {37, 13, 13, 40}},
        {false, &Palette::success_tint, {3, 16, 10, 28}},   {true, &Palette::success_tint, {7, 28, 17, 36}},
        {false, &Palette::warning_tint, {23, 15, 1, 30}},   {true, &Palette::warning_tint, {38, 27, 9, 40}},
        {false, &Palette::background, {250, 250, 252, 255}}, {true, &Palette::background, {22, 23, 27, 255}},
        {true, &Palette::primary, {99, 102, 241, 255}},     {false, &Palette::blue, {37, 99, 235, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(premultiplied(palette(c.dark).*c.role), c.stored) << c.dark;
    // This is the primary colour at 60 %: 99, 102 and 241 times 0.6 are 59.4, 61.2 and 144.6,
    // rounded to the nearest whole number.
    EXPECT_EQ(premultiplied(visual_colors(true).hover_border), (Color{59, 61, 145, 153}));
    EXPECT_EQ(premultiplied(visual_colors(false).hover_border), (Color{47, 49, 133, 153}));
}

TEST(Palette, HoverAndFadeArithmetic) {
    // The switch's 15 % lighter track: (79, 82, 221) × 1.15 + 0.5, truncated; 221 × 1.15 clamps.
    EXPECT_EQ(lightened(rgb(79, 82, 221)), rgb(91, 94, 254));
    EXPECT_EQ(lightened(rgb(240, 240, 240)), rgb(255, 255, 255));
    // A hovered navigation row fades the selected fill to 60 %, all four premultiplied channels;
    // the toolkit gets it back with straight alpha.
    EXPECT_EQ(premultiplied(scaled(rgb(244, 245, 250), 0.6f)), (Color{146, 147, 150, 153}));
    // Red returns as 243, not 244: 244 × 0.6 is stored as 146, and 146 × 255 / 153 is 243.3.
    EXPECT_EQ(scaled(rgb(244, 245, 250), 0.6f), (Color{243, 245, 250, 153}));
    EXPECT_EQ(scaled(with_alpha(rgb(79, 82, 221), 30), 0.6f).a, 18);
}

TEST(SpeakerColor, LabelsPickTheirEntry) {
    struct Case {
        const char* label;
        std::size_t entry;
    };
    // The letter sets a base entry, R 0, S 2 and L 4, and the number is added modulo 8: L7 gives
    // 11, which wraps to 3.
    const Case cases[] = {
        {"me", 0},  {"Me", 0},   {"", 0},     {"R3", 3},  {"L1", 5}, {"S2", 4},
        {"L7", 3},  {"R", 0},    {"R12", 4},  {"S", 2},   {"L", 4},
        {"R1234567890123456789012345", 0},  // 25 digits: too large, the base entry
        {"L1234567890123456789012345", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(speaker_color(c.label, false), speaker_table_color(c.entry)) << c.label;
    EXPECT_EQ(speaker_color("ME", false), rgb(37, 99, 235));
    EXPECT_EQ(speaker_color("ME", true), rgb(110, 168, 254));
    // Unlike the user's own colour, this table colour is the same in both themes.
    EXPECT_EQ(speaker_color("R3", true), speaker_color("R3", false));
}

}  // namespace
}  // namespace sorvik::ui::theme
