/*
 * Checks how a find query is matched in text, how its matches are numbered and styled, and how the
 * view scrolls to the chosen one. Matching is tested on plain strings; highlight and
 * highlighted_text work on the shared state that find_state returns. set_find_state has to come
 * first, with the query, the number of the current match and the scroll request. After that the
 * order of the texts matters, because a running count decides which match has the current number.
 */
#include <gtest/gtest.h>

#include "ui/find/find.hpp"

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::find {
namespace {

using theme::palette;
using theme::rgb;

std::vector<MatchRange> ranges(std::string_view text, std::string_view query) {
    return match_ranges(find_lowercase(text), find_lowercase(query));
}

TEST(MatchRanges, LeftmostNonOverlappingCaseInsensitive) {
    using R = std::vector<MatchRange>;
    struct Case {
        const char* text;
        const char* query;
        // Pairs of start and exclusive end. In "aaaa" the search for "aa" goes on at 2 after the
        // match 0 to 2; in "aaa" the overlapping match 1 to 3 is not reported.
        R expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", {{0, 2}, {2, 4}}},
        {"aaa", "aa", {{0, 2}}},
        {"Budget review", "BUDGET", {{0, 6}}},
        {"BUDGET", "budget", {{0, 6}}},
        {"Встреча ВСТРЕЧА", "встреча", {{0, 7}, {8, 15}}},  // counted in characters, not bytes
        {"Straße", "strasse", {}},                         // compared character by character
        {"Straße", "straße", {{0, 6}}},
        {"ab", "abc", {}},
        {"ab", "", {}},
        {"会議の会議", "会議", {{0, 2}, {3, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ranges(c.text, c.query), c.expected) << c.text << " / " << c.query;
}

// The brackets make section borders visible, so a comparison also fails when the same text is
// split in other places.
std::string joined(const Highlighted& h) {
    std::string out;
    for (const auto& s : h.spans) out += "[" + s.text + "]";
    return out;
}

TEST(Highlight, CountsAcrossTextsAndMarksTheCurrentMatch) {
    // Current match 4; the first two texts hold 3 matches, so the third text's second match is it.
    set_find_state("  Plan ", 4, true);
    FindState& state = find_state();
    EXPECT_EQ(state.query, U"plan");
    const bool dark = false;
    const Highlighted a = highlight(state, "plan and plan", {}, dark);
    const Highlighted b = highlight(state, "The PLAN", {}, dark);
    // Numbers start at 0: the first text holds matches 0 and 1, the second holds 2, so 4 is still
    // ahead.
    EXPECT_EQ(state.counted, 3u);
    EXPECT_FALSE(a.holds_current);
    const Highlighted c = highlight(state, "plan, plan", {}, dark);
    EXPECT_EQ(state.counted, 5u);
    EXPECT_TRUE(c.holds_current);
    EXPECT_TRUE(c.scroll_to);
    EXPECT_FALSE(state.scroll);  // the request is used once
    EXPECT_EQ(joined(c), "[plan][, ][plan]");  // a match at the very end leaves no plain tail
    // Section 0 is match 3, an ordinary one: translucent warning colour behind the normal text
    // colour. Section 2 is match 4, white on the primary colour.
    EXPECT_EQ(c.spans[0].style.background, theme::with_alpha(palette(dark).warning, 115));
    EXPECT_EQ(c.spans[0].style.color, palette(dark).text);
    EXPECT_EQ(c.spans[2].style.color, rgb(255, 255, 255));
    EXPECT_EQ(c.spans[2].style.background, palette(dark).primary);
    EXPECT_EQ(c.spans[1].style.background, std::nullopt);
    EXPECT_EQ(joined(b), "[The ][PLAN]");

    const Highlighted whole = highlight(state, "Plan", {}, dark);
    EXPECT_EQ(joined(whole), "[Plan]");  // entirely one match: one section
    EXPECT_FALSE(whole.scroll_to);

    // Hidden texts keep the count in drawing order.
    EXPECT_FALSE(count_only(state, "no match"));
    // Five matches up to the third text and one more from "Plan"; a text without a match adds
    // nothing.
    EXPECT_EQ(state.counted, 6u);
}

TEST(Highlight, BlankQueryHighlightsAndCountsNothing) {
    set_find_state("   ", 0, true);
    FindState& state = find_state();
    // The text holds runs of three spaces, which the query would match if its blanks were kept.
    const Highlighted h = highlight(state, "   spaces   ", {}, true);
    EXPECT_EQ(h.spans.size(), 1u);
    EXPECT_EQ(state.counted, 0u);
    EXPECT_TRUE(state.scroll);
}

TEST(Highlight, StyleFromTheCaller) {
    // With an empty query the text stays in one section, whose style comes from the caller without
    // match colours.
    set_find_state("", 0, false);
    FindState& state = find_state();
    HighlightStyle code;
    code.code = true;
    code.size = 12.5f;
    code.strong = true;
    code.color = palette(true).primary;
    code.background = palette(true).card_alt;
    const Highlighted h = highlight(state, "12:34", code, true);
    ASSERT_EQ(h.spans.size(), 1u);
    EXPECT_EQ(h.spans[0].style.font.family, theme::Family::Monospace);
    EXPECT_FLOAT_EQ(h.spans[0].style.font.size, 11.0f);  // code is 1.5 points smaller
    EXPECT_EQ(h.spans[0].style.font.style, theme::FontStyle::Bold);
    EXPECT_EQ(h.spans[0].style.background, palette(true).card_alt);
    // No family given: chosen by the script; no size: the body size.
    const Highlighted k = highlight(state, "회의록", {}, false);
    EXPECT_EQ(k.spans[0].style.font.family, theme::Family::Hangul);
    EXPECT_FLOAT_EQ(k.spans[0].style.font.size, kBodySize);
    EXPECT_EQ(k.spans[0].style.color, palette(false).text);
}


TEST(HighlightedText, PaintsCountsAndScrollsToTheCurrentMatchOnce) {
    // Matches 0-2 lie in the first two texts; match 4 is the second one of the third text, which
    // stands far below the view.
    headless::FrameRunner runner;
    bool scroll = true;
    std::uint64_t counted = 0;
    runner.on_frame([&](widgets::Gui& g) {
        // Set again in every frame, so that counting starts over and match 4 stays the same one.
        // The exchange gives true on the first call and false afterwards, so later frames ask for
        // no scrolling.
        set_find_state("  Plan ", 4, std::exchange(scroll, false));
        widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
            highlighted_text(g, "plan A", {});
            highlighted_text(g, "PLAN B, plan C", {});
            widgets::space(g, 2000);
            highlighted_text(g, "plan, plan and plan", {}, false, "third");
            widgets::label(g, "not through find: plan");
            // Room below the third text: without it the view could not scroll far enough to bring
            // that text to its middle.
            widgets::space(g, 2000);
        });
        counted = find_state().counted;
    });
    runner.run(1);
    EXPECT_EQ(counted, 6u);
    const theme::Palette& p = theme::palette(false);
    std::vector<const widgets::Item*> marks;
    for (const widgets::Item* t : runner.log().all(widgets::Kind::Text))
        if (t->background) marks.push_back(t);
    ASSERT_EQ(marks.size(), 6u) << runner.log().dump();
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(marks[i]->background, i == 4 ? p.primary : theme::with_alpha(p.warning, 115)) << i;
    EXPECT_EQ(marks[4]->color, theme::rgb(255, 255, 255));
    // The view brought the third text to its middle, and stays there afterwards.
    const auto current_y = [&] {
        for (const widgets::Item* t : runner.log().all(widgets::Kind::Text))
            if (t->background == p.primary) return t->rect.centre().y;
        return -1.0f;
    };
    // The first frame still draws the match at its place below the 2000 points of space; the
    // scroll shows in the next one.
    EXPECT_GT(current_y(), 800);
    runner.run(1);
    const float middle = current_y();
    EXPECT_NEAR(middle, 400, 20);
    runner.run(2);
    EXPECT_EQ(current_y(), middle);
}

TEST(HighlightedText, AClickableTextReportsItsClicks) {
    headless::FrameRunner runner;
    int clicks = 0;
    runner.on_frame([&](widgets::Gui& g) {
        set_find_state("", 0, false);
        widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
            if (highlighted_text(g, "Chapter one", {.strong = true}, true).clicked) ++clicks;
            if (highlighted_text(g, "Plain words", {}).clicked) ++clicks;
        });
    });
    runner.run(2);
    EXPECT_TRUE(runner.log().find("Chapter one", widgets::Kind::Text)->strong);
    // Both texts raise the same counter, so the one without the clickable flag goes first: it has
    // to leave 0, and the second click then makes 1.
    runner.click("Plain words");
    EXPECT_EQ(clicks, 0);
    runner.click("Chapter one");
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace sorvik::ui::find
