/*
 * Checks the basic widgets, the frame loop and the drawing fingerprint headless. Each test gives
 * the FrameRunner a callback that builds the interface from captured locals, then alternates
 * simulated input (mouse, keys, typed text, input method events, close requests) with runs of
 * frames. Results are read from the item log, from the GUI's own state such as its caret and
 * composition, or from the captured locals. Where no display size is given the window is 1240 by
 * 800, and many expected numbers come from that.
 */
#include "ui/widgets/widgets.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::widgets {
namespace {

using headless::FrameRunner;

// The two fills differ so that a recorded colour tells which panel drew it; some tests also use
// them as the colour of a draggable edge.
constexpr Color kPanelFill = rgb(242, 243, 246);
constexpr Color kCentralFill = rgb(250, 250, 252);

TEST(WidgetsTest, PanelsShareTheWindowAndRecordTheirFill) {
    FrameRunner runner;
    runner.on_frame([](Gui& g) {
        // The side panel is drawn before the central one, which takes what is left: 1240 - 236 =
        // 1004 points, starting at 236.
        side_panel(g, {.id = "sidebar", .width = 236, .fill = kPanelFill, .padding = {10, 12}},
                   [&] { label(g, "Meetings"); });
        central_panel(g, {.fill = kCentralFill}, [&] { label(g, "Body"); });
    });
    runner.run(2);
    const Item* sidebar = runner.log().find_id("sidebar");
    const Item* central = runner.log().find_id("central");
    ASSERT_TRUE(sidebar && central) << runner.log().dump();
    EXPECT_EQ(sidebar->rect, (Rect{0, 0, 236, 800}));
    EXPECT_EQ(sidebar->color, kPanelFill);
    EXPECT_EQ(central->rect, (Rect{236, 0, 1004, 800}));
    EXPECT_EQ(central->color, kCentralFill);
    // The panel's inner margins place its first widget.
    const Item& first = runner.find("Meetings");
    // An item's scope names the container it was drawn in, here by the panel's id.
    EXPECT_EQ(first.scope, "sidebar");
    EXPECT_FLOAT_EQ(first.rect.x, 10);
    EXPECT_FLOAT_EQ(first.rect.y, 12);
}

TEST(WidgetsTest, AResizablePanelFollowsItsEdgeWithinItsLimitsAndKeepsItsWidth) {
    FrameRunner runner;
    bool fixed = false;
    runner.on_frame([&](Gui& g) {
        // Both branches use the same id, so the fixed form also shows that a width dragged earlier
        // under that id is not applied to it.
        if (fixed) {
            side_panel(g, {.id = "list", .width = 340, .fill = kPanelFill}, [&] {});
        } else {
            side_panel(g, {.id = "list", .width = 340, .fill = kPanelFill, .min_width = 270, .max_width = 480,
                           .edge = kCentralFill},
                       [&] { button(g, "A button as wide as the panel", {.min_size = {340, 30}}); });
        }
        central_panel(g, {.fill = kCentralFill}, [&] {});
    });
    runner.run(2);
    // These read the log anew on each call, because the panel's width and edge change with the
    // frames drawn between the checks.
    const auto width = [&] { return runner.log().find_id("list")->rect.w; };
    const auto edge = [&] { return runner.find_id("list/edge").rect.centre(); };
    EXPECT_FLOAT_EQ(width(), 340);
    ASSERT_TRUE(runner.log().find_id("list/edge-line"));
    EXPECT_EQ(runner.log().find_id("list/edge-line")->color, kCentralFill);
    // Near the top the button lies under the edge: the edge still takes the drag.
    runner.drag({edge().x, 10}, {edge().x + 60, 10});
    // One more frame draws the panel at the width the drag has left.
    runner.run(1);
    EXPECT_NEAR(width(), 400, 1);
    // From about 400 the pointer would ask for 900, so the panel stops at its maximum of 480.
    runner.drag(edge(), {edge().x + 500, edge().y});
    runner.run(1);
    EXPECT_FLOAT_EQ(width(), 480);
    // The pointer ends almost at the window's left side, which would leave 5 points; the minimum
    // of 270 holds.
    runner.drag(edge(), {5, edge().y});
    runner.run(1);
    EXPECT_FLOAT_EQ(width(), 270);
    runner.run(3);  // kept from frame to frame
    EXPECT_FLOAT_EQ(width(), 270);
    // The central panel starts where the side panel ends, so the room given up goes to it.
    EXPECT_FLOAT_EQ(runner.log().find_id("central")->rect.x, 270);

    fixed = true;  // a fixed panel has no edge to drag
    runner.run(1);
    EXPECT_FLOAT_EQ(width(), 340);
    EXPECT_FALSE(runner.log().find_id("list/edge"));
}

TEST(WidgetsTest, ARightPaneIsDrawnFirstAndResizedByItsLeftEdge) {
    FrameRunner runner;
    std::vector<std::string> order;
    runner.on_frame([&](Gui& g) {
        // The callback runs once per frame; without clearing, the list would hold the calls of all
        // frames.
        order.clear();
        central_panel(g, {.fill = kCentralFill}, [&] {
            // The pane's callback comes first and runs first, although the pane stands on the
            // right: its width must be known before the rest can be given what remains.
            with_right_pane(
                g, {.id = "side", .width = 270, .min_width = 190, .max_width = 460, .height = 300, .edge = kPanelFill},
                [&] {
                    order.push_back("side");
                    label(g, "In the pane");
                },
                [&] {
                    order.push_back("main");
                    label(g, "In the rest");
                });
        });
    });
    runner.run(2);
    EXPECT_EQ(order, (std::vector<std::string>{"side", "main"}));
    const auto pane = [&] { return runner.log().find_id("side")->rect; };
    const auto rest = [&] { return runner.log().find_id("side/main")->rect; };
    EXPECT_FLOAT_EQ(pane().w, 270);
    EXPECT_FLOAT_EQ(pane().right(), 1240);
    // The two parts meet with no gap between them.
    EXPECT_FLOAT_EQ(rest().right(), pane().x);
    EXPECT_EQ(runner.log().find("In the pane")->scope, "side");
    const auto edge = [&] { return runner.find_id("side/edge").rect.centre(); };
    // The edge is on the pane's left, so the direction is reversed: moving it 50 to the left
    // widens the pane from 270 to 320.
    runner.drag(edge(), {edge().x - 50, edge().y});
    runner.run(1);
    EXPECT_NEAR(pane().w, 320, 1);
    EXPECT_NEAR(rest().w, 1240 - 320, 1);
    // The pointer goes nearly to the window's left side, which would ask for about 1230; the
    // maximum of 460 holds.
    runner.drag(edge(), {10, edge().y});
    runner.run(1);
    EXPECT_FLOAT_EQ(pane().w, 460);
    // This would leave the pane 10 points, so it stops at its minimum of 190. The further frames
    // show that the width stays there.
    runner.drag(edge(), {1230, edge().y});
    runner.run(3);
    EXPECT_FLOAT_EQ(pane().w, 190);
}

TEST(WidgetsTest, AButtonClicksOnReleaseOnlyWhenEnabledAndShowsItsHint) {
    FrameRunner runner;
    int ok = 0;
    int off = 0;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            // The counters grow in each frame that reports a click, so a count of 1 also shows
            // that one click is reported in one frame only.
            if (button(g, "OK", {.hint = "Confirms"}).clicked) ++ok;
            if (button(g, "Off", {.enabled = false}).clicked) ++off;
        });
    });
    runner.run(2);
    EXPECT_FALSE(runner.find("Off").enabled);
    runner.click("OK");
    // The runner still finds the disabled button and sends it the pointer; it is the button that
    // must not answer.
    runner.click("Off");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(off, 0);
    runner.hover("OK");
    // The hint is recorded as an item of its own kind, so it cannot be mistaken for a label with
    // the same text.
    const Item* tip = runner.log().find("Confirms", Kind::Tooltip);
    ASSERT_NE(tip, nullptr) << runner.log().dump();
    EXPECT_TRUE(runner.find("OK").hovered);
}

TEST(WidgetsTest, SpaceIsTheWholeGapAndRowsPlaceWidgetsSideBySide) {
    FrameRunner runner;
    runner.on_frame([](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            label(g, "one");
            space(g, 6);
            label(g, "two");
            space(g, 20);
            label(g, "three");
            horizontal(g, [&] {
                label(g, "left");
                space(g, 30);
                button(g, "right");
            });
        });
    });
    runner.run(2);
    const Rect one = runner.find("one").rect;
    const Rect two = runner.find("two").rect;
    const Rect three = runner.find("three").rect;
    // A space replaces the usual distance between items instead of adding to it; otherwise this
    // gap would be larger than the 6 asked for.
    EXPECT_FLOAT_EQ(two.y - one.bottom(), 6);
    EXPECT_FLOAT_EQ(three.y - two.bottom(), 20);
    const Rect left = runner.find("left").rect;
    const Rect right = runner.find("right").rect;
    EXPECT_FLOAT_EQ(right.x - left.right(), 30);
    // The tops may differ, since a button is not as high as a label; overlapping in height is
    // enough to be in one row.
    EXPECT_LT(right.y, left.bottom());  // same row
}

// Inside a row the room left and the cursor are where the next item goes, so a widget sized from
// them ends at the area's right edge instead of overrunning it by what the row holds already;
// space_to_right puts the row's last items at that edge.
TEST(WidgetsTest, RoomInsideARowShrinksAsItemsArePlaced) {
    FrameRunner runner;
    // These values exist only while the row is being laid out and are not in the log, so the
    // callback stores them. Each frame overwrites them, and the checks see those of the last one.
    struct Seen {
        float before = 0, after_one = 0, after_space = 0;
        Vec2 cursor;
    } seen;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill, .margins = Margins::both(20, 10)}, [&] {
            horizontal(g, [&] {
                seen.before = available_width(g);
                hotspot(g, "first", {100, 20});
                seen.after_one = available_width(g);
                seen.cursor = cursor(g);
                space(g, 30);
                seen.after_space = available_width(g);
                hotspot(g, "rest", {available_width(g), 20});
            });
            horizontal(g, [&] {
                hotspot(g, "start", {100, 20});
                space_to_right(g, 50);
                hotspot(g, "end", {50, 20});
            });
        });
    });
    runner.run(2);
    const Rect first = runner.find_id("first").rect;
    const Rect rest = runner.find_id("rest").rect;
    const Rect panel = runner.find_id("central").rect;
    // Margins of 20 on both sides leave 1240 - 40 = 1200 points.
    EXPECT_FLOAT_EQ(seen.before, panel.w - 40);
    // The term in brackets is the spacing the row adds after an item: what the room lost beyond
    // the item's own 100 points. The cursor has to stand past the item by just that much.
    EXPECT_FLOAT_EQ(seen.cursor.x, runner.find_id("first").rect.right() + (seen.before - seen.after_one - 100));
    EXPECT_LT(seen.after_one, seen.before - 100) << "the row's spacing is taken too";
    // The explicit space takes the place of the row's spacing, so 1200 - 100 - 30 = 1070 points
    // are left.
    EXPECT_FLOAT_EQ(seen.after_space, seen.before - 100 - 30);
    EXPECT_FLOAT_EQ(rest.x, first.right() + 30);
    // The last item starts at 20 + 100 + 30 = 150 and is 1070 wide, so it ends at 1220, the
    // panel's right edge less its margin.
    EXPECT_FLOAT_EQ(rest.right(), panel.right() - 20);
    EXPECT_FLOAT_EQ(runner.find_id("end").rect.right(), panel.right() - 20) << "pushed to the right edge";
}

// A panel's four margins each hold on their own side: what fills the room ends at the right and
// bottom margins, not at copies of the left and top ones.
TEST(WidgetsTest, APanelKeepsEachOfItsFourMargins) {
    FrameRunner runner;
    runner.on_frame([&](Gui& g) {
        // All four margins differ, so that one used in place of another moves an edge. The room is
        // 1240 - 26 - 18 = 1196 by 800 - 16 - 10 = 774; taking the left margin twice would end the
        // item at 1214 instead of 1222.
        central_panel(g, {.fill = kCentralFill, .margins = {.left = 26, .right = 18, .top = 16, .bottom = 10}}, [&] {
            hotspot(g, "fill", {available_width(g), available_height(g)});
        });
    });
    runner.run(2);
    const Rect panel = runner.find_id("central").rect;
    const Rect fill = runner.find_id("fill").rect;
    EXPECT_FLOAT_EQ(fill.x, panel.x + 26);
    EXPECT_FLOAT_EQ(fill.y, panel.y + 16);
    EXPECT_FLOAT_EQ(fill.right(), panel.right() - 18);
    EXPECT_FLOAT_EQ(fill.bottom(), panel.bottom() - 10);
}

// Checkbox labels and field texts take the font their script needs; a field may ask for a size.
TEST(WidgetsTest, CheckboxesAndFieldsTakeTheFontOfTheirScriptAndSize) {
    FrameRunner runner;
    bool on = false;
    // The Japanese text and the Latin one go through the same calls, so only their characters can
    // cause the difference in font.
    std::string plain = "Atlas", japanese = "議事録", big = "Atlas";
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            checkbox(g, "Minutes", on, "latin");
            checkbox(g, "議事録", on, "japanese");
            text_field(g, "plain", plain, {});
            text_field(g, "japanese-field", japanese, {});
            text_field(g, "big", big, {.text_size = 24});
        });
    });
    runner.run(2);
    EXPECT_EQ(runner.find_id("latin").font, "proportional");
    EXPECT_EQ(runner.find_id("japanese").font, "cjk");
    EXPECT_EQ(runner.find_id("japanese-field").font, "cjk");
    EXPECT_FLOAT_EQ(runner.find_id("plain").size, kBodySize);
    EXPECT_FLOAT_EQ(runner.find_id("big").size, 24);
    EXPECT_GT(runner.find_id("big").rect.h, runner.find_id("plain").rect.h + 8) << "the field grows with its text";
}

// While an input method composes (Japanese through IBus), the focused field shows the text
// being composed at its caret, underlined, and tells the shell where the caret is, so the
// candidate window opens there; once confirmed, the text arrives typed and the composition goes.
TEST(WidgetsTest, TheFocusedFieldShowsTheCompositionAtItsCaret) {
    FrameRunner runner;
    std::string text = "Budget ";
    std::string other;
    bool focus = true;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            text_field(g, "other", other, {});
            // The exchange yields true in the first frame and false afterwards. A request repeated
            // in each frame would pull the focus back when the other field is clicked further
            // down.
            text_field(g, "field", text, {.request_focus = std::exchange(focus, false)});
        });
    });
    runner.run(2);
    runner.press(Key::End);  // focusing selected the text: the caret goes after it
    const Rect field = runner.find_id("field").rect;
    // Taken before the composition starts, because the composed text must later appear at this
    // very place.
    const auto caret = runner.gui().text_caret();
    ASSERT_TRUE(caret) << "a focused field has a caret";
    EXPECT_GT(caret->x, field.x + 20) << "after the text, not at the field's start";
    EXPECT_LT(caret->right(), field.right());
    EXPECT_GE(caret->y, field.y);
    EXPECT_LE(caret->bottom(), field.bottom());
    EXPECT_EQ(runner.log().find_id("field/composition"), nullptr);

    runner.gui().add_ime_event({ImeEvent::Kind::Composition, "かいぎ"});  // かいぎ
    // The event waits in the GUI until this frame is drawn.
    runner.run(1);
    const Item* shown = runner.log().find_id("field/composition");
    ASSERT_NE(shown, nullptr) << runner.log().dump();
    EXPECT_EQ(shown->text, "かいぎ");
    EXPECT_EQ(shown->font, "cjk");
    EXPECT_FLOAT_EQ(shown->rect.x, caret->x);
    EXPECT_GT(shown->rect.w, 10);
    // The composed text is only drawn over the field; the caller's string must not change yet.
    EXPECT_EQ(text, "Budget ") << "not typed until it is confirmed";
    runner.run(1);
    EXPECT_NE(runner.log().find_id("field/composition"), nullptr) << "still composing without new events";

    // Confirmed: the input method clears the composition and the text comes as typed text.
    runner.gui().add_ime_event({ImeEvent::Kind::Composition, ""});
    // The cleared composition and the typed characters arrive together, so the text is never seen
    // twice.
    runner.type("会議");
    EXPECT_EQ(runner.log().find_id("field/composition"), nullptr);
    EXPECT_EQ(text, "Budget 会議");

    // A composition dropped with the focus does not come back in the next field.
    runner.gui().add_ime_event({ImeEvent::Kind::Composition, "k"});
    runner.run(1);
    // The click moves the focus while a composition is still open. The frame after it gives the
    // second field the chance to show a leftover, which it must not.
    runner.click_id("other");
    runner.run(1);
    EXPECT_EQ(runner.log().find_id("field/composition"), nullptr);
    EXPECT_EQ(runner.log().find_id("other/composition"), nullptr);
    // The state itself has to be empty, not just undrawn, or the next focused field could pick it
    // up.
    EXPECT_TRUE(runner.gui().composition().empty());
}

// A wrapping field of rows: long lines take further rows (the caret stays inside the field),
// typing, Backspace and undo work across the soft breaks, and the text holds only what was typed.
TEST(WidgetsTest, AWrappingFieldBreaksItsRowsAndGivesBackOnlyTheTypedText) {
    FrameRunner runner({.display = {400, 300}});
    std::string text = "Start";
    bool focus = true;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            text_field(g, "field", text,
                       {.width = 220, .rows = 5, .request_focus = std::exchange(focus, false), .wrap = true});
        });
    });
    runner.run(2);
    const Rect field = runner.find_id("field").rect;
    // This copy receives the same pieces as the field and is the expected text throughout: a soft
    // break that slipped into the caller's string would make the two differ.
    std::string typed = text;
    ASSERT_TRUE(runner.gui().text_caret());
    const float first_row = runner.gui().text_caret()->y;
    float deepest = first_row;
    // The pieces wrap in different ways: at spaces, in Japanese that has no spaces, and inside a
    // word too long for one row.
    for (const std::string_view piece : {" a few words in a row, ", "и несколько слов по-русски, ", "日本語の文章も続きます。",
                                         " 한국어 문장도 있습니다 ", "averyveryverylongwordthatcannotfitinonerow "}) {
        // Repeating each piece fills far more than five rows, so the field must scroll as well as
        // wrap.
        for (int round = 0; round < 3; ++round) {
            runner.type(piece);
            typed += piece;
            ASSERT_EQ(text, typed) << round;
        }
        const auto caret = runner.gui().text_caret();
        ASSERT_TRUE(caret);
        // The lowest caret position is kept over all pieces, since it shows whether the text
        // really went down the rows.
        deepest = std::max(deepest, caret->y);
        EXPECT_LE(caret->x, field.right()) << typed;
        EXPECT_LE(caret->bottom(), field.bottom()) << "the field scrolls to its caret";
    }
    EXPECT_GT(deepest, first_row + 30) << "the last of the five rows at least";
    runner.press(Key::Backspace);
    // Removing one byte equals removing one character only because the last piece ends in a plain
    // space; a piece ending in Japanese would need several bytes removed.
    typed.pop_back();
    EXPECT_EQ(text, typed);
    runner.press(Key::Home);
    runner.press(Key::Backspace);  // at the start of a lower row: the character before the break goes
    // The rows at the end hold the long Latin word, so the character removed is one byte long. If
    // only a soft break had gone, the size would be unchanged.
    EXPECT_EQ(text.size(), typed.size() - 1);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Undo takes back just the last Backspace, so the text returns to typed, which already lacks
    // the final space.
    runner.press(Key::Z, {.ctrl = true});
    EXPECT_EQ(text, typed);
    runner.press(Key::Enter, {.shift = true});
    // Of all the breaks on show, this is the one the user entered, so it alone is in the string.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "a line feed typed is the text's own";
}

// A field that grows keeps its fewest rows for a short text, takes a row for each one its text
// shows, and stops at its most.
TEST(WidgetsTest, AGrowingWrappingFieldIsAsTallAsTheRowsItShows) {
    FrameRunner runner({.display = {400, 600}});
    std::string text;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill},
                      [&] { text_field(g, "field", text, {.width = 220, .rows = 2, .wrap = true, .max_rows = 6}); });
    });
    const auto height_for = [&](std::string t) {
        // The text is replaced from outside the field, as a caller would do it, and the field has
        // to follow in the frames drawn next.
        text = std::move(t);
        runner.run(2);
        return runner.find_id("field").rect.h;
    };
    // One line of text still gets the two rows asked for as the fewest, so this is the height of
    // two rows with the field's own padding.
    const float two = height_for("One line");
    const float one_more = height_for("One\nTwo\nThree");
    // Three rows less two rows give the height of one row, free of the padding; the checks below
    // count in it.
    const float line = one_more - two;
    EXPECT_GT(line, 10.0f);
    EXPECT_FLOAT_EQ(height_for(""), two);
    std::string long_line;
    for (int i = 0; i < 60; ++i) long_line += "word ";
    // Sixty words of five characters need more than six rows at a width of 220. Six rows are four
    // more than the two of the shortest field.
    EXPECT_NEAR(height_for(long_line) - two, 4 * line, 1.0f) << "rows it wraps into count, up to six";
    EXPECT_NEAR(height_for("1\n2\n3\n4\n5\n6\n7\n8\n9") - two, 4 * line, 1.0f) << "six rows at most";
}

// A collapsing body shrinks to nothing over the animation time, clipped to the height reached,
// and opens again from the height it measured.
TEST(WidgetsTest, ACollapsingBodyAnimatesBetweenNothingAndItsMeasuredHeight) {
    FrameRunner runner;  // 16 ms a frame
    bool open = true;
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            collapsing_body(g, "section", open, [&] { hotspot(g, "inside", {200, 100}); });
        });
    });
    runner.run(2);
    EXPECT_NE(runner.log().find_id("inside"), nullptr);
    EXPECT_EQ(runner.log().find_id("section"), nullptr) << "open: drawn whole, no clip";
    open = false;
    // One frame of 16 ms is 16 / 83.3, about 19 % of the animation, so the clip is about 81 of the
    // 100 points high.
    runner.run(1);
    const Item* clip = runner.log().find_id("section");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->rect.h, 100 * (1 - 16.0 / 83.3), 1.0);
    // With the frame before, seven frames make 112 ms, past the 83.3 ms of the animation. The body
    // is then no longer drawn at all, so its height cannot be measured while it is closed.
    runner.run(6);
    EXPECT_EQ(runner.log().find_id("inside"), nullptr) << "closed after a twelfth of a second";
    open = true;
    runner.run(1);
    clip = runner.log().find_id("section");
    ASSERT_NE(clip, nullptr);
    // The first opening frame shows about 19 points. That needs the full height of 100 from the
    // start, which can only be the one remembered from before.
    EXPECT_NEAR(clip->rect.h, 100 * 16.0 / 83.3, 1.0) << "from the height measured before";
}

TEST(WidgetsTest, AFrameWrapsItsContentWithItsMarginAndWidth) {
    FrameRunner runner;
    runner.on_frame([](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            framed(g, {.id = "card", .fill = rgb(255, 255, 255), .border = rgb(226, 228, 235), .border_width = 1,
                       .padding = {12, 8}, .content_width = 440},
                   [&] { label(g, "inside"); });
            label(g, "after");
        });
    });
    runner.run(2);
    const Item* card = runner.log().find_id("card");
    ASSERT_NE(card, nullptr);
    const Rect inside = runner.find("inside").rect;
    // The content width leaves out the padding: 440 + 24 = 464. The short label does not narrow
    // the frame, and the border adds nothing.
    EXPECT_FLOAT_EQ(card->rect.w, 440 + 2 * 12);
    EXPECT_FLOAT_EQ(inside.x - card->rect.x, 12);
    EXPECT_FLOAT_EQ(inside.y - card->rect.y, 8);
    // The height does follow the content: the label's own height with 8 points above and below.
    EXPECT_FLOAT_EQ(card->rect.bottom() - inside.bottom(), 8);
    EXPECT_EQ(runner.find("inside").scope, "card");
    EXPECT_GT(runner.find("after").rect.y, card->rect.bottom());
    EXPECT_EQ(card->border, rgb(226, 228, 235));
}

TEST(WidgetsTest, AFloatingAreaKeepsItsCornerInsideTheWindow) {
    FrameRunner runner;
    runner.on_frame([](Gui& g) {
        floating_area(g, {.id = "toasts", .corner = Corner::BottomRight, .offset = {18, 18}},
                      [&] { button(g, "corner"); });
    });
    runner.run(3);
    const Item* area = runner.log().find_id("toasts");
    ASSERT_NE(area, nullptr);
    // The offset counts inwards from the chosen corner, so the area ends at 1222 and 782 whatever
    // the size of its button.
    EXPECT_FLOAT_EQ(area->rect.right(), 1240 - 18);
    EXPECT_FLOAT_EQ(area->rect.bottom(), 800 - 18);
}

TEST(WidgetsTest, ShortcutsMatchCtrlExactlyAndTakeTheirPress) {
    struct Case {
        const char* name;
        Mods held;
        Mods wanted;
        bool taken;
    };
    // Ctrl has to match both ways. Shift has to be held when it is wanted but may be held when it
    // is not, and the same leniency is checked for Alt. The key pressed is Q in all the cases,
    // whatever letter a name mentions.
    const Case cases[] = {
        {"ctrl+q for ctrl+q", {.ctrl = true}, {.ctrl = true}, true},
        {"plain q for ctrl+q", {}, {.ctrl = true}, false},
        {"ctrl+q for plain q", {.ctrl = true}, {}, false},
        {"ctrl+shift+k answers ctrl+k", {.ctrl = true, .shift = true}, {.ctrl = true}, true},
        {"ctrl+k does not answer ctrl+shift+k", {.ctrl = true}, {.ctrl = true, .shift = true}, false},
        {"alt is ignored when not named", {.ctrl = true, .alt = true}, {.ctrl = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRunner runner;
        int first = 0;
        int second = 0;
        runner.on_frame([&](Gui& g) {
            if (g.take_shortcut(Key::Q, c.wanted)) ++first;
            // The second call in the same frame stands for another widget that wants the same
            // shortcut; it must find nothing once the first has taken the press.
            if (g.take_shortcut(Key::Q, c.wanted)) ++second;
        });
        runner.press(Key::Q, c.held);
        EXPECT_EQ(first, c.taken ? 1 : 0);
        EXPECT_EQ(second, 0);  // the press was taken, or never matched
    }
}

TEST(WidgetsTest, ACloseRequestEndsTheLoopUnlessAFrameCancelsIt) {
    FrameRunner runner;
    bool keep_open = true;
    runner.on_frame([&](Gui& g) {
        // The cancel is made in the frame that sees the request, and it is up to the frame to do
        // so: if nothing cancels, the loop ends.
        if (g.viewport().close_requested() && keep_open) g.viewport().cancel_close();
    });
    runner.request_close();
    runner.run(2);
    // Two frames were run, so the cancelled request must not come back in the later one either.
    EXPECT_FALSE(runner.ended());
    keep_open = false;
    runner.request_close();
    runner.run(1);
    EXPECT_TRUE(runner.ended());
    const auto drawn = runner.frames_drawn();
    runner.run(3);
    // Once the loop has ended, further runs draw nothing.
    EXPECT_EQ(runner.frames_drawn(), drawn);
}

TEST(WidgetsTest, TheClockMovesOneStepPerFrame) {
    FrameRunner runner({.step = std::chrono::milliseconds(100)});
    std::vector<Instant> seen;
    runner.on_frame([&](Gui& g) { seen.push_back(g.now()); });
    runner.run(3);
    runner.advance(std::chrono::seconds(5));
    runner.run(1);
    // Needed before the indexes below, and it shows that advancing the clock draws no frame by
    // itself: 3 + 1 frames are seen.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1] - seen[0], std::chrono::milliseconds(100));
    // The 5 seconds are added to the usual step of the next frame, hence 5100 ms.
    EXPECT_EQ(seen[3] - seen[2], std::chrono::milliseconds(5100));
}

TEST(WidgetsTest, AMissingWidgetFailsWithWhatWasDrawn) {
    FrameRunner runner;
    runner.on_frame([](Gui& g) { central_panel(g, {.fill = kCentralFill}, [&] { label(g, "present"); }); });
    runner.run(1);
    try {
        runner.click("absent");
        // Reached only if the click did not throw. FAIL records the failure and returns, so the
        // handler below sees just the runner's own error.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message lists what was drawn, so the label that is there has to appear in it.
        EXPECT_NE(std::string(e.what()).find("present"), std::string::npos) << e.what();
    }
}

// The fingerprint of what a frame draws: frames that draw the same agree (however often they
// are drawn), and a bar that grew by a point, another colour or another text do not.
TEST(DrawnFingerprint, SameDrawingSameFingerprint) {
    FrameRunner runner;
    float bar = 20;
    Color colour = rgb(46, 184, 132);
    std::string text = "00:12";
    runner.on_frame([&](Gui& g) {
        central_panel(g, {.fill = kCentralFill}, [&] {
            label(g, text);
            fill_rect(g, {10, 40, bar, 6}, colour);
        });
    });
    // The fingerprint is asked for without naming a runner, so it is read straight after drawing
    // the one frame it should describe.
    const auto print = [&] {
        runner.run(1);
        return drawn_fingerprint();
    };
    runner.run(2);  // the fonts settle
    const std::uint64_t first = print();
    // Nothing changed between the two frames, so a difference here would mean that something other
    // than the drawing, such as the moving clock, enters the value.
    EXPECT_EQ(print(), first);
    bar = 21;
    const std::uint64_t grown = print();
    EXPECT_NE(grown, first);
    colour = rgb(37, 99, 235);
    // The bar stays at 21, so this is compared with the value after it grew: the colour is all
    // that has changed since.
    EXPECT_NE(print(), grown);
    text = "00:13";
    const std::uint64_t later = print();
    EXPECT_NE(later, grown);
    EXPECT_EQ(print(), later);
}

}  // namespace
}  // namespace sorvik::ui::widgets
