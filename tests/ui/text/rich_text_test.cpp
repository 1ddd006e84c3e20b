/*
 * Checks how styled spans are wrapped into lines, which span lies under a point, and which rows of
 * a long list are in view. Fixed character widths make the expected positions simple sums. The
 * wrapping cases turn a layout back into bracketed text, the geometry and hit cases read its
 * coordinates, and the row cases start from estimated heights and then replace one with a measured
 * height.
 */
#include <gtest/gtest.h>

#include "ui/text/rich_text.hpp"

namespace sorvik::ui::text {
namespace {

// Every character 5 points wide at size 10, lines 12.5 points high; 20 at size 40.
const FixedMetrics kMetrics(0.5f, 1.25f);

Span span(std::string text, float size = 10.0f) {
    Span s;
    s.text = std::move(text);
    s.style.font.size = size;
    return s;
}

// The lines as texts, each fragment in brackets with its span number.
std::vector<std::string> lines_of(const Layout& l, const std::vector<Span>& spans) {
    std::vector<std::string> out;
    for (const Line& line : l.lines) {
        std::string text;
        // A line owns a run of consecutive fragments. With a count of 0 it becomes "", as the case
        // with a trailing line feed expects.
        for (std::size_t f = line.first_fragment; f < line.first_fragment + line.fragment_count; ++f) {
            const Fragment& frag = l.fragments[f];
            // The offsets are bytes within the fragment's own span, end excluded, so the spans
            // passed here must be the ones that were laid out.
            text += std::to_string(frag.span) + "[" + spans[frag.span].text.substr(frag.begin, frag.end - frag.begin) + "]";
        }
        out.push_back(text);
    }
    return out;
}

TEST(RichText, WrapsAcrossSpans) {
    using L = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Span> spans;
        float width;
        L lines;
    };
    // With touching spans, "ab " takes 15 and "cdef" 20, which is 35 against a width of 25, so the
    // whole word moves down although "cd" alone would fit. The glued "abcdef" needs 30 of 20, more
    // than a full line, and is cut after four characters.
    const std::vector<Case> cases = {
        {"fits", {span("one two")}, 100, {"0[one two]"}},
        {"wraps at the space, which hangs", {span("one two")}, 20, {"0[one ]", "0[two]"}},
        {"exact fit", {span("abcd")}, 20, {"0[abcd]"}},
        {"next line drops leading spaces", {span("ab   cd")}, 10, {"0[ab   ]", "0[cd]"}},
        {"touching spans are one word", {span("ab "), span("cd"), span("ef")}, 25, {"0[ab ]", "1[cd]2[ef]"}},
        {"a span breaks inside", {span("ab cd"), span(" ef")}, 25, {"0[ab cd]1[ ]", "1[ef]"}},
        {"too wide a word is cut", {span("abcdefgh")}, 15, {"0[abc]", "0[def]", "0[gh]"}},
        {"glued word cut across spans", {span("abc"), span("def")}, 20, {"0[abc]1[d]", "1[ef]"}},
        {"line feed", {span("ab\ncd")}, 100, {"0[ab]", "0[cd]"}},
        {"trailing line feed gives an empty line", {span("ab\n")}, 100, {"0[ab]", ""}},
        {"CJK breaks between letters", {span("会議の記録")}, 15, {"0[会議の]", "0[記録]"}},
        {"Hangul words too", {span("회의록")}, 10, {"0[회의]", "0[록]"}},
        {"empty spans take nothing", {span(""), span("")}, 100, {}},
        {"leading spaces of a paragraph stay", {span("  ab")}, 100, {"0[  ab]"}},
    };
    for (const Case& c : cases) {
        const Layout l = layout(c.spans, {c.width, 0}, kMetrics);
        EXPECT_EQ(lines_of(l, c.spans), c.lines) << c.name;
        // Hanging spaces must not count: "ab   " is 25 points of text, yet its line may report at
        // most 10.
        for (const Line& line : l.lines) EXPECT_LE(line.width, std::max(c.width, 5.0f)) << c.name;
    }
}

TEST(RichText, LineGeometry) {
    // A 40-point span makes its line 50 high; spacing of 3 between lines.
    const std::vector<Span> spans = {span("small "), span("BIG", 40), span(" tail words here and more")};
    const Layout l = layout(spans, {100, 3}, kMetrics);
    ASSERT_EQ(l.lines.size(), 3u);
    EXPECT_FLOAT_EQ(l.lines[0].height, 50);  // "small " 30 + "BIG" 60 = 90; " tail" would pass 100
    // The space that opens the third span hangs here and is left out, hence 90 and not 95.
    EXPECT_FLOAT_EQ(l.lines[0].width, 90);
    EXPECT_FLOAT_EQ(l.lines[1].y, 53);
    EXPECT_FLOAT_EQ(l.lines[1].height, 12.5f);
    EXPECT_FLOAT_EQ(l.lines[2].y, 53 + 12.5f + 3);
    // 68.5 + 12.5 = 81: no spacing follows the last line.
    EXPECT_FLOAT_EQ(l.height, l.lines[2].y + 12.5f);
    EXPECT_FLOAT_EQ(l.width, 95);  // the second line, "tail words here and"
    EXPECT_FLOAT_EQ(l.fragments[1].x, 30);  // BIG starts after "small "
    const Layout none = layout({}, {100, 3}, kMetrics);
    EXPECT_EQ(none.height, 0);
}

TEST(RichText, HitTestFindsTheSpanUnderThePoint) {
    // "see " [link] " now": the link spans 20..40 on the first line.
    const std::vector<Span> spans = {span("see "), span("link"), span(" now and more")};
    const Layout l = layout(spans, {60, 2}, kMetrics);
    struct Case {
        float x, y;
        std::optional<std::size_t> span;
    };
    // A span includes its left edge but not its right one, so x = 20 is already the link. The
    // second line begins at 12.5 + 2 = 14.5, which puts y = 13 in the gap and y = 15 on "and
    // more".
    const Case cases[] = {
        {0, 0, 0},       {19.9f, 5, 0},    {20, 5, 1},   {39.9f, 12.4f, 1}, {40, 5, 2},
        {-1, 5, {}},     {70, 5, {}},      {5, 13, {}},  // the spacing between lines
        {5, 15, 2},      {5, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_test(l, c.x, c.y), c.span) << c.x << "," << c.y;
}

}  // namespace
}  // namespace sorvik::ui::text

#include "ui/text/virtual_rows.hpp"

namespace sorvik::ui::text {
namespace {

TEST(VirtualRows, VisibleRowsFromTheScrollOffset) {
    VirtualRows rows;
    rows.reset(5, 600, 10, 50);  // tops 0, 60, 120, 180, 240
    EXPECT_FLOAT_EQ(rows.total_height(), 290);
    struct Case {
        float scroll, view;
        std::size_t first, last;
    };
    // The range excludes its last index. A view from 50 to 60 lies wholly in the gap after row 0
    // and gives the empty range 1, 1; one point more reaches row 1 at 60.
    const Case cases[] = {{0, 55, 0, 1}, {0, 61, 0, 2}, {55, 10, 1, 2}, {50, 10, 1, 1}, {50, 11, 1, 2}, {49, 1, 0, 1},
                          {280, 100, 4, 5}, {400, 100, 5, 5}};
    for (const Case& c : cases) {
        const auto r = rows.visible(c.scroll, c.view);
        EXPECT_EQ(r.first, c.first) << c.scroll;
        EXPECT_EQ(r.last, c.last) << c.scroll;
    }
    rows.set_height(1, 100);  // measured: later rows move down
    EXPECT_TRUE(rows.measured(1));
    EXPECT_FLOAT_EQ(rows.top(2), 170);
    // Setting the width already in force must keep the measured heights.
    rows.set_width(600);
    EXPECT_TRUE(rows.measured(1));
    rows.set_width(500);  // rows wrap anew: every height is an estimate again
    EXPECT_FALSE(rows.measured(1));
    EXPECT_FLOAT_EQ(rows.top(2), 120);
}

}  // namespace
}  // namespace sorvik::ui::text
