/*
 * Draws the shared widgets headless and checks what they leave in the runner's item log:
 * rectangles, colours, text sizes, fonts and states. A test hands the FrameRunner a callback that
 * builds the interface, runs a few frames, then looks items up by id, by text or by kind. The
 * callbacks capture the test's locals by reference, so a simulated click changes those variables
 * and a variable changed between runs alters the next frame. Expected positions are worked out
 * from panel margins, widget sizes and spacing, and the indexed checks rely on the log keeping
 * drawing order.
 */
#include "ui/widgets/shared.hpp"

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::widgets {
namespace {

using headless::FrameRunner;
using theme::palette;

// It throws rather than asserts, since a fatal gtest assertion cannot be used in a function that
// returns a value; the exception fails the test with the log in its message. The reference points
// into the runner's log, so the tests here ask again after drawing further frames.
const Item& only(const FrameRunner& runner, Kind kind) {
    const auto items = runner.log().all(kind);
    if (items.size() != 1) throw std::runtime_error("expected one item of that kind:\n" + runner.log().dump());
    return *items.front();
}

TEST(ToggleSwitch, ShapeColoursHoverAndFlip) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const theme::Palette& p = palette(dark);
        FrameRunner runner({.dark = dark});
        bool flag = false;
        int changes = 0;
        runner.on_frame([&](Gui& g) {
            central_panel(g, {.fill = p.background, .margins = Margins::both(20, 20)}, [&] {
                if (toggle_switch(g, flag, "auto-record").changed) ++changes;
            });
        });
        runner.run(2);
        const Item& off = only(runner, Kind::Switch);
        // The position comes from the panel's margins of 20; 30 by 17 is the size used when the
        // caller names none. Half the height is 8.5, and the rounding is recorded as 9.
        EXPECT_EQ(off.rect, (Rect{20, 20, 30, 17}));
        EXPECT_EQ(off.rounding, 9);
        EXPECT_EQ(off.color, p.border);
        const Item* knob = runner.log().find_id("auto-record/knob");
        ASSERT_NE(knob, nullptr);
        // A radius of 6.5 in a track 17 high leaves 2 points above and below. With the centre 8.5
        // from the left end, the same 2 points remain there: the track starts at 20, the knob at
        // 22.
        EXPECT_FLOAT_EQ(knob->rect.w / 2, 6.5f);
        EXPECT_FLOAT_EQ(knob->rect.centre().x, 20 + 8.5f);
        EXPECT_FLOAT_EQ(knob->rect.centre().y, 20 + 8.5f);
        EXPECT_EQ(knob->color, rgb(255, 255, 255));

        runner.click_id("auto-record");
        EXPECT_TRUE(flag);
        // The change is reported in one frame only. A click spans more than one frame, so a result
        // that stayed true would count higher.
        EXPECT_EQ(changes, 1);
        // Under the pointer the track is 15 % lighter; the knob slides to the right over the
        // animation time, asking for frames until it is there.
        EXPECT_EQ(only(runner, Kind::Switch).color, theme::lightened(p.primary));
        // The track ends at 20 + 30 = 50, so the knob comes to rest at 41.5; right after the click
        // it must still be on its way.
        EXPECT_LT(runner.log().find_id("auto-record/knob")->rect.centre().x, 50 - 8.5f);
        runner.run(8);
        EXPECT_FLOAT_EQ(runner.log().find_id("auto-record/knob")->rect.centre().x, 50 - 8.5f);
        // The frames of the slide must not report further changes: the flag flipped once.
        EXPECT_EQ(changes, 1);
        // Turned off again, still under the pointer: the track stays apart from the white knob
        // and the card (the light border, lightened, would be white).
        runner.click_id("auto-record");
        runner.run(8);
        const Item& hovered_off = only(runner, Kind::Switch);
        EXPECT_FALSE(hovered_off.checked);
        EXPECT_TRUE(hovered_off.hovered);
        EXPECT_NE(hovered_off.color, p.border);
        EXPECT_NE(hovered_off.color, rgb(255, 255, 255));
        EXPECT_NE(hovered_off.color, p.card);
        EXPECT_FLOAT_EQ(runner.log().find_id("auto-record/knob")->rect.centre().x, 20 + 8.5f);
    }
}

// Beside a label in a row, the small switch and the onboarding's large one stand on the label's
// middle; the settings row keeps its switch on the top line of its label column.
TEST(ToggleSwitch, InARowStandsOnTheMiddleOfTheLabelBesideIt) {
    // Two heights are tried because a switch merely placed at the top of the row could pass for
    // one size by chance.
    for (const Vec2 size : {Vec2{theme::kSwitchWidth, theme::kSwitchHeight}, Vec2{44, 24}}) {
        SCOPED_TRACE(size.y);
        FrameRunner runner;
        bool flag = false;
        runner.on_frame([&](Gui& g) {
            central_panel(g, {.fill = palette(false).background}, [&] {
                horizontal(g, [&] {
                    toggle_switch(g, flag, "switch", size, 0);
                    label(g, "Check for updates automatically");
                });
            });
        });
        runner.run(2);
        const Item& track = only(runner, Kind::Switch);
        const Item* text = runner.log().find_id("Check for updates automatically");
        ASSERT_NE(text, nullptr);
        // The alignment must come from moving the switch, not from stretching it to the height of
        // the row.
        EXPECT_EQ(track.rect.h, size.y);
        EXPECT_NEAR(track.rect.centre().y, text->rect.centre().y, 0.5f);
    }
    // The window is 800 wide so that the row takes its side-by-side form; below 520 the switch
    // would go under the label and the comparison of top edges would mean nothing.
    FrameRunner runner({.display = {800, 400}});
    bool flag = false;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = palette(false).background}, [&] { setting_row(g, "Start at login", flag, "row"); });
    });
    runner.run(2);
    const Item* text = runner.log().find_id("Start at login");
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(only(runner, Kind::Switch).rect.y, text->rect.y, 1.0f);
}

TEST(StatusChip, RoundedFrameAroundStrongTextInItsScript) {
    FrameRunner runner;
    const theme::Palette& p = palette(false);
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = p.background}, [&] {
            // The first chip has an id and is checked for shape and colours; the second has none
            // and is found by its text, only to see which font it gets.
            status_chip(g, "Done", p.success, p.success_tint, "chip");
            status_chip(g, "완료", p.success, p.success_tint);
        });
    });
    runner.run(2);
    const Item* chip = runner.log().find_id("chip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->kind, Kind::Frame);
    EXPECT_EQ(chip->rounding, 20);
    EXPECT_EQ(chip->color, p.success_tint);
    EXPECT_FALSE(chip->border);
    const Item& text = *runner.log().find("Done", Kind::Label);
    // The padding is 8 points at the sides and 2 above and below. The frame is sized from its
    // text, so the lower gap has to match the upper one.
    EXPECT_FLOAT_EQ(text.rect.x - chip->rect.x, 8);
    EXPECT_FLOAT_EQ(text.rect.y - chip->rect.y, 2);
    EXPECT_FLOAT_EQ(chip->rect.bottom() - text.rect.bottom(), 2);
    EXPECT_TRUE(text.strong);
    EXPECT_EQ(text.color, p.success);
    EXPECT_EQ(text.font, "proportional");
    // The caller passes no font: the widget picks it from the characters of the text.
    EXPECT_EQ(runner.log().find("완료", Kind::Label)->font, "hangul");
}

TEST(SettingRow, FormByWidthAndTheLineBetweenRows) {
    struct Case {
        float width;
        bool stacked;
        float label_column;
    };
    // 520 is the narrowest width that keeps label and switch side by side, and 519.9 already
    // stacks them. The label column of 234 is 45 % of 520, but at 1000 it is 340 and not 450, so
    // it does not keep growing in proportion. The 0 of the stacked case is not read.
    const Case cases[] = {{520, false, 234}, {519.9f, true, 0}, {1000, false, 340}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FrameRunner runner({.display = {c.width, 600}});
        const theme::Palette& p = palette(false);
        bool first = false;
        bool second = true;
        bool flipped = false;
        runner.on_frame([&](Gui& g) {
            central_panel(g, {.fill = p.background}, [&] {
                setting_row(g, "Record automatically", first);
                // The return value tells that this row was flipped in this frame; the flag itself
                // is changed through the reference.
                if (setting_row(g, "Show in the tray", second)) flipped = true;
            });
        });
        runner.run(2);
        const auto switches = runner.log().all(Kind::Switch);
        ASSERT_EQ(switches.size(), 2u) << runner.log().dump();
        const Item& title = *runner.log().find("Record automatically", Kind::Label);
        // The first row of an empty area: no line, 8 points above.
        EXPECT_FLOAT_EQ(title.rect.y, 8);
        const auto lines = runner.log().all(Kind::Line);
        // Two rows give one line. It belongs to the lower row and carries that row's id, so a row
        // need not know whether another follows.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->id, "Show in the tray/line");
        EXPECT_EQ(lines[0]->color, p.border);
        EXPECT_NEAR(lines[0]->rect.w, c.width, 1);  // the toolkit's areas are whole points wide
        // Stacked, the switch goes under the title and starts at the panel's left edge, which is 0
        // because the panel has no margins.
        if (c.stacked) {
            EXPECT_GT(switches[0]->rect.y, title.rect.bottom());
            EXPECT_FLOAT_EQ(switches[0]->rect.x, 0);
        } else {
            EXPECT_EQ(runner.log().find_id("Record automatically/label")->rect.w, c.label_column);
            // A gap of 16 follows the label column: the switch starts at 250 in the window of 520
            // and at 356 in the one of 1000.
            EXPECT_FLOAT_EQ(switches[0]->rect.x, c.label_column + 16);
            EXPECT_LT(switches[0]->rect.y, title.rect.bottom());
        }
        // The second switch starts on, so this click turns it off. The first flag is checked too,
        // to see that neighbouring rows do not share their state.
        runner.click_at(switches[1]->rect.centre());
        EXPECT_TRUE(flipped);
        EXPECT_FALSE(second);
        EXPECT_FALSE(first);
    }
}

TEST(NavItem, FillsLabelAndBadge) {
    const theme::Palette& p = palette(false);
    // The colours are given by position. The checks below tie the first to the selected row's
    // fill, the second to its label, the fourth to its icon and the last to the badge's dot;
    // swapping two would still compile.
    const theme::NavColors colors{p.card_alt, p.text, p.weak_text, p.primary, p.warning};
    struct Row {
        const char* label;
        bool selected;
        unsigned long long count;
    };
    // The rows cover a selected one with a long count, one whose count is 0 and an unselected one
    // with a short count.
    const Row rows[] = {{"Meetings", true, 1234}, {"Projects", false, 0}, {"Settings", false, 3}};
    bool compact = false;
    std::string clicked;
    FrameRunner runner;
    runner.on_frame([&](Gui& g) {
        side_panel(g, {.id = "sidebar", .width = 236, .fill = p.panel_background, .padding = {10, 12}}, [&] {
            for (const Row& r : rows)
                if (nav_item(g, colors, compact, theme::glyph(theme::icon::kGear), r.label, r.selected, true, r.count))
                    clicked = r.label;
        });
    });
    runner.run(2);
    const Item& meetings = *runner.log().find("Meetings", Kind::Selectable);
    // The row fills the panel between its paddings: 236 - 2 * 10 = 216 wide, starting at 10, 12.
    EXPECT_EQ(meetings.rect, (Rect{10, 12, 216, 34}));
    EXPECT_EQ(meetings.background, p.card_alt);
    EXPECT_EQ(meetings.color, p.text);
    const Item& label = *runner.log().find("Meetings", Kind::Text);
    EXPECT_FLOAT_EQ(label.rect.x, 10 + 38);
    EXPECT_FLOAT_EQ(label.size, 14.5f);
    EXPECT_NEAR(label.rect.centre().y, meetings.rect.centre().y, 0.01);
    const auto icons = runner.log().all(Kind::Text);
    // Each row draws its icon before its label, so the first text in the log is the icon of the
    // first row.
    EXPECT_EQ(icons[0]->text, theme::glyph(theme::icon::kGear));
    EXPECT_EQ(icons[0]->size, 16);
    EXPECT_EQ(icons[0]->color, p.primary);  // the selected row's icon
    EXPECT_NEAR(icons[0]->rect.centre().x, 10 + 18, 0.01);
    // The badge: the count's digits on a warning dot at (right − 16, middle); none for 0.
    const Item& badge = *runner.log().find("1234", Kind::Text);
    EXPECT_EQ(badge.color, rgb(0, 0, 0));
    EXPECT_EQ(badge.size, 11);
    const auto dots = runner.log().all(Kind::Circle);
    // Two dots for three rows: the counts 1234 and 3 have one, the count 0 has none.
    ASSERT_EQ(dots.size(), 2u);
    // The row ends at 10 + 216 = 226 and its middle is at 12 + 17 = 29. The dot's centre is
    // therefore 210, 29, and with a radius of 9 its square starts at 201, 20.
    EXPECT_EQ(dots[0]->rect, (Rect{226 - 16 - 9, 12 + 17 - 9, 18, 18}));
    EXPECT_EQ(dots[0]->color, p.warning);
    EXPECT_FALSE(runner.log().find("0", Kind::Text));
    // 2 points of space under every row.
    EXPECT_FLOAT_EQ(runner.log().find("Projects", Kind::Selectable)->rect.y, meetings.rect.bottom() + 6 + 2);

    // Hovered: an unselected row shows the selected fill at 60 %; a selected one does not change.
    runner.hover("Projects");
    EXPECT_EQ(runner.log().find("Projects", Kind::Selectable)->background, theme::scaled(p.card_alt, 0.6f));
    EXPECT_TRUE(runner.log().find("Projects", Kind::Tooltip));
    runner.hover("Meetings");
    EXPECT_EQ(runner.log().find("Meetings", Kind::Selectable)->background, p.card_alt);
    // The click finds the row by its label, so it has to come before the compact form, which draws
    // no labels.
    runner.click("Settings");
    EXPECT_EQ(clicked, "Settings");

    // Compact: only the icon, at 19 points, centred; the badge at the top right corner.
    compact = true;
    // The callback reads compact by reference, so the same runner now draws the narrow form with
    // no new setup.
    runner.run(2);
    EXPECT_FALSE(runner.log().find("Meetings", Kind::Text));
    const auto small = runner.log().all(Kind::Text);
    EXPECT_EQ(small[0]->size, 19);
    // The panel itself stays 236 wide in this test, so the centre of the row is 10 + 216 / 2 =
    // 118.
    EXPECT_NEAR(small[0]->rect.centre().x, 10 + 108, 0.01);
    EXPECT_EQ(runner.log().all(Kind::Circle)[0]->rect.centre(), (Vec2{226 - 8, 12 + 8}));
}

TEST(Buttons, DangerAndPrimaryKeepTheGlyphAndTheirFill) {
    for (bool dark : {false, true}) {
        const theme::Palette& p = palette(dark);
        FrameRunner runner({.dark = dark});
        const std::string trash = theme::glyph(theme::icon::kTrash);
        runner.on_frame([&](Gui& g) {
            central_panel(g, {.fill = p.background}, [&] {
                danger_button(g, trash, "", "delete");
                primary_button(g, theme::glyph(theme::icon::kPencilSimple), "Write notes", "write");
                large_button(g, theme::glyph(theme::icon::kGear), "Settings", "gear");
            });
        });
        runner.run(2);
        const Item& danger = *runner.log().find_id("delete");
        // With an empty label the two spaces that part glyph and label stay in the text, so a
        // lookup by the glyph alone would not equal it.
        EXPECT_EQ(danger.text, trash + "  ");
        EXPECT_EQ(danger.background, p.danger);
        EXPECT_EQ(danger.color, rgb(255, 255, 255));
        // The heights are lower bounds: a button may grow with its font, but not fall below this.
        EXPECT_GE(danger.rect.h, 28);
        EXPECT_EQ(danger.size, 14);
        const Item& primary = *runner.log().find_id("write");
        EXPECT_EQ(primary.background, p.primary);
        EXPECT_GE(primary.rect.h, 30);
        EXPECT_EQ(primary.rounding, 8);
        const Item& large = *runner.log().find_id("gear");
        EXPECT_EQ(large.size, 16);
        EXPECT_GE(large.rect.w, 28);
        // The large button draws the glyph alone, so it is hovered by that text; its name is shown
        // in the tooltip.
        runner.hover(large.text);
        EXPECT_TRUE(runner.log().find("Settings", Kind::Tooltip));
    }
}

TEST(EmptyState, StartsAFifthDownAndCentresItsLines) {
    FrameRunner runner({.display = {400, 100}});
    const theme::Palette& p = palette(false);
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = p.background}, [&] {
            empty_state(g, theme::glyph(theme::icon::kFolders), "No meetings yet", "Recordings show up here.");
        });
    });
    runner.run(2);
    const auto texts = runner.log().all(Kind::Text);
    // The indexes below need exactly these three texts, in the order glyph, title, hint.
    ASSERT_EQ(texts.size(), 3u) << runner.log().dump();
    EXPECT_FLOAT_EQ(texts[0]->rect.y, 22);
    EXPECT_EQ(texts[0]->size, 44);
    EXPECT_EQ(texts[0]->color, p.faint_text);
    EXPECT_TRUE(texts[1]->strong);
    EXPECT_EQ(texts[1]->size, 17);
    // The title starts 14 points under the glyph: the 6 between any two items and 8 of its own.
    EXPECT_FLOAT_EQ(texts[1]->rect.y, texts[0]->rect.bottom() + 6 + 8);
    EXPECT_EQ(texts[2]->color, p.weak_text);
    for (const Item* t : texts) EXPECT_NEAR(t->rect.centre().x, 200, 0.5) << t->text;
}

TEST(SectionHeading, GlyphInPrimaryAndTheTitleInItsScript) {
    struct Case {
        const char* title;
        const char* font;
    };
    // One title for each of three fonts. The caller does not name the font, so a wrong choice for
    // a script shows up as the wrong name here.
    const Case cases[] = {{"Action items", "proportional"}, {"실행 항목", "hangul"}, {"アクション項目", "cjk"}};
    FrameRunner runner;
    const theme::Palette& p = palette(false);
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = p.background}, [&] {
            for (const Case& c : cases) section_heading(g, theme::glyph(theme::icon::kCheckCircle), c.title);
        });
    });
    runner.run(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Item& title = *runner.log().find(c.title, Kind::Label);
        EXPECT_EQ(title.font, c.font);
        EXPECT_EQ(title.size, 16.5f);
        EXPECT_TRUE(title.strong);
    }
    // All three headings draw this glyph; the range of its height checked below fits only the
    // first one.
    const Item& glyph = *runner.log().find(theme::glyph(theme::icon::kCheckCircle), Kind::Label);
    EXPECT_EQ(glyph.color, p.primary);
    EXPECT_EQ(glyph.size, 17);
    EXPECT_EQ(glyph.font, "proportional");
    // 14 points down, then placed in its row beside the title (the row aligns texts to buttons).
    EXPECT_GE(glyph.rect.y, 14);
    EXPECT_LE(glyph.rect.y, 14 + 7);
}

TEST(ColorDot, ASquareOfDiameterPlusFourAroundTheDot) {
    FrameRunner runner;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = palette(false).background}, [&] { color_dot(g, rgb(236, 128, 70), 7, "dot"); });
    });
    runner.run(2);
    const Item& dot = only(runner, Kind::Circle);
    // The area is a square of 7 + 4 = 11 points at the panel's corner. The dot is centred in it,
    // which leaves (11 - 7) / 2 = 2 on each side.
    EXPECT_EQ(dot.rect, (Rect{2, 2, 7, 7}));
    EXPECT_EQ(dot.color, rgb(236, 128, 70));
}

TEST(ImeComposing, TrueWhileComposingAndInTheFrameItEnds) {
    using E = ImeEvent;
    // Per frame: the events before it, and what the flag says in it.
    struct Step {
        std::vector<ImeEvent> events;
        bool composing;
    };
    // One step is one frame. In the last step but one a composition begins and ends between two
    // frames; it must still give one frame that says true, or its end would pass unnoticed.
    const std::vector<Step> steps = {
        {{}, false},
        {{{E::Kind::Composition, "k"}}, true},
        {{}, true},                                      // still composing: no events
        {{{E::Kind::Composition, "か"}}, true},
        {{{E::Kind::Composition, ""}}, true},            // confirmed: ended in this frame
        {{}, false},
        {{{E::Kind::Composition, "a"}, {E::Kind::Disabled, ""}}, true},  // switched off: an end
        {{}, false},
    };
    FrameRunner runner;
    std::vector<bool> seen;
    runner.on_frame([&](Gui& g) {
        const bool first = ime_composing(g);
        // Several widgets may ask in the same frame, so asking must not use the answer up.
        EXPECT_EQ(ime_composing(g), first);  // one answer per frame
        seen.push_back(first);
    });
    for (const Step& step : steps) {
        // Events go in before the frame is run, and each step runs a single frame, so entry i of
        // seen answers to step i.
        for (const ImeEvent& e : step.events) runner.gui().add_ime_event(e);
        runner.run(1);
    }
    // A fatal check, because the loop below indexes seen by the number of steps.
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(seen[i], steps[i].composing) << "frame " << i;
}

}  // namespace
}  // namespace sorvik::ui::widgets
