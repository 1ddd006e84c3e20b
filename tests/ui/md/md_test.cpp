#include <gtest/gtest.h>

#include "ui/md/md.hpp"

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::md {
namespace {

// Characters 0.5 em wide, lines 1.25 em high: a 14-point body line is 17.5 high.
const text::FixedMetrics kMetrics(0.5f, 1.25f);

MdLayout lay(std::string_view markdown_text, float width = 800, bool dark = false) {
    find::set_find_state("", 0, false);
    return layout_blocks(markdown::parse_blocks(markdown_text), width, dark, kMetrics, find::find_state());
}

std::vector<const TextItem*> texts(const MdLayout& l) {
    std::vector<const TextItem*> out;
    for (const Item& i : l.items)
        if (auto t = std::get_if<TextItem>(&i)) out.push_back(t);
    return out;
}

std::string text_of(const TextItem& t) {
    std::string out;
    for (const auto& s : t.spans) out += s.text;
    return out;
}

TEST(MarkdownLayout, HeadingAndParagraphSpacing) {
    // Paragraph: 17.5 high, then the item spacing 6 and its own 6.
    // A level-1 heading after it: 14 above; 23 × 1.25 = 28.75 high; 6 spacing, 2 after.
    const MdLayout l = lay("Para one\n\n# Title\n\n### Small\n\nEnd");
    const auto t = texts(l);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_FLOAT_EQ(t[0]->y, 0);
    EXPECT_FLOAT_EQ(t[1]->y, 17.5f + 6 + 6 + 14);
    EXPECT_EQ(t[1]->spans[0].style.font.size, 23.0f);
    EXPECT_EQ(t[1]->spans[0].style.font.style, theme::FontStyle::Bold);
    const float after_title = t[1]->y + 28.75f + 6 + 2;
    EXPECT_FLOAT_EQ(t[2]->y, after_title + 8);  // level 3: 8 above
    EXPECT_EQ(t[2]->spans[0].style.font.size, 16.0f);
    // The first block never gets space above.
    EXPECT_FLOAT_EQ(texts(lay("## First"))[0]->y, 0);
}

TEST(MarkdownLayout, LevelTwoHeadingIsUnderlined) {
    const MdLayout l = lay("## Notes\n\nBody");
    const auto* line = std::get_if<LineItem>(&l.items[1]);
    ASSERT_NE(line, nullptr);
    const float below = 18.5f * 1.25f + 6;  // the heading, then the item spacing
    EXPECT_FLOAT_EQ(line->y0, below + 1);
    EXPECT_FLOAT_EQ(line->x1, 800);
    EXPECT_EQ(line->color, theme::palette(false).border);
    EXPECT_FLOAT_EQ(texts(l)[1]->y, below + 6 + 2);
}

// A text nested 100,000 levels deep (it can come from an AI answer) lays out, its words placed.
TEST(MarkdownLayout, DeepNestingLaysOutItsText) {
    std::string quotes(100'000, '>');
    quotes += " deep words";
    std::string bullets;
    for (int i = 0; i < 50'000; ++i) bullets += "- ";
    bullets += "deep words";
    for (const std::string& text : {quotes, bullets}) {
        const MdLayout l = lay(text);
        bool found = false;
        for (const TextItem* t : texts(l)) found = found || text_of(*t).find("deep words") != std::string::npos;
        EXPECT_TRUE(found);
        EXPECT_GT(l.height, 0);
    }
}

TEST(MarkdownLayout, ListMarkers) {
    struct Case {
        const char* markdown;
        std::vector<std::string> markers;
    };
    const Case cases[] = {
        {"0. a\n1. b\n2. c", {"0.", "1.", "2."}},
        {"3. a\n4. b\n5. c", {"3.", "4.", "5."}},
        {"- [ ] open\n- [x] done\n- plain", {"\uE45E", "\uE186", "\u2022"}},
    };
    for (const Case& c : cases) {
        const MdLayout l = lay(c.markdown);
        const auto t = texts(l);
        std::vector<std::string> markers;
        for (std::size_t i = 0; i < t.size(); i += 2) markers.push_back(text_of(*t[i]));
        EXPECT_EQ(markers, c.markers) << c.markdown;
    }
    const auto& p = theme::palette(false);
    const MdLayout tasks = lay("- [ ] open\n- [x] done\n- plain");
    const auto t = texts(tasks);
    EXPECT_EQ(t[0]->spans[0].style.color, p.weak_text);
    EXPECT_EQ(t[2]->spans[0].style.color, p.success);
    EXPECT_EQ(t[4]->spans[0].style.color, p.primary);
    // The item's text starts after the 18-point marker cell and the 8-point spacing; the marker
    // is centred in its cell; a row is as high as the item's body (its paragraph, the item
    // spacing of 2 and the paragraph's own 6) and rows are 6 apart.
    EXPECT_FLOAT_EQ(t[1]->x, 26);
    EXPECT_FLOAT_EQ(t[0]->y, (20 - 17.5f) / 2);
    EXPECT_FLOAT_EQ(t[3]->y, 17.5f + 2 + 6 + 6);
    // A nested list is indented by the marker cell again, with 2 points between its items.
    const MdLayout nested_layout = lay("- outer\n  - inner one\n  - inner two");
    const auto nested = texts(nested_layout);
    ASSERT_EQ(nested.size(), 6u);
    EXPECT_FLOAT_EQ(nested[3]->x, 52);
    EXPECT_FLOAT_EQ(nested[5]->y - nested[3]->y, 17.5f + 2 + 6 + 2);
}

TEST(MarkdownLayout, TableColumnWidths) {
    markdown::Table t;
    const auto cell = [](std::string s) { return markdown::Cell{markdown::Span{std::move(s)}}; };
    t.header = {cell("a"), cell("b")};
    t.rows = {{cell("x"), cell("y"), cell(std::string(70, 'z'))}};
    const auto w = table_column_widths(t, 800);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_FLOAT_EQ(w[0], 48);
    EXPECT_FLOAT_EQ(w[1], 48);
    EXPECT_NEAR(w[2], 60.0 * 764 / 68, 1e-3);  // ≈ 674.1: the minimum takes nothing from it
    // Laid out, the header's missing third cell stays empty.
    find::set_find_state("", 0, false);
    const MdLayout l = layout_blocks({markdown::Block{t}}, 800, false, kMetrics, find::find_state());
    EXPECT_EQ(texts(l).size(), 5u);

    markdown::Table single;
    single.rows = {{cell("a")}};
    EXPECT_EQ(table_column_widths(single, 50), (std::vector<float>{48}));  // still 48 wide
    EXPECT_EQ(table_column_widths(markdown::Table{}, 100).size(), 1u);
    // Characters, not bytes, weigh a column.
    markdown::Table wide;
    wide.header = {cell("Встреча"), cell("ab")};
    const auto ww = table_column_widths(wide, 400);
    EXPECT_NEAR(ww[0] / ww[1], 7.0 / 4.0, 1e-4);
}

TEST(MarkdownLayout, TableCellsStripesAndFrame) {
    const MdLayout l = lay("| h1 | h2 |\n|---|---|\n| a | b |\n| c |\n", 400);
    const auto t = texts(l);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0]->spans[0].style.font.style, theme::FontStyle::Bold);  // header strong
    EXPECT_EQ(t[2]->spans[0].style.font.style, theme::FontStyle::Regular);
    EXPECT_FLOAT_EQ(t[0]->y, 3);                 // 3 points at the top of each cell
    EXPECT_FLOAT_EQ(t[2]->y, 24 + 6 + 3);        // rows at least 24 high, 6 apart
    const auto blocks = markdown::parse_blocks("| h1 | h2 |\n|---|---|\n| a | b |\n| c |\n");
    const auto widths = table_column_widths(std::get<markdown::Table>(blocks[0].value), 400);
    EXPECT_FLOAT_EQ(t[1]->x, widths[0] + 12);
    int stripes = 0;
    const StrokeItem* frame = nullptr;
    for (const Item& i : l.items) {
        if (auto f = std::get_if<FillItem>(&i)) {
            ++stripes;
            EXPECT_EQ(f->color, theme::palette(false).card);
        }
        if (auto s = std::get_if<StrokeItem>(&i)) frame = s;
    }
    EXPECT_EQ(stripes, 1);  // row 1 only: rows are counted from the header as 0
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->rect.h, 3 * 24 + 2 * 6);
    EXPECT_FLOAT_EQ(frame->radius, 8);
    EXPECT_FLOAT_EQ(l.height, 3 * 24 + 2 * 6 + 6 + 8);
}

TEST(MarkdownLayout, QuoteCodeAndRule) {
    const MdLayout q = lay("> quoted");
    const auto* bar = std::get_if<LineItem>(&q.items[1]);
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(texts(q)[0]->x, 12);
    EXPECT_FLOAT_EQ(texts(q)[0]->y, 2);
    EXPECT_FLOAT_EQ(bar->x0, 4);  // 8 left of the content
    EXPECT_FLOAT_EQ(bar->width, 3);
    EXPECT_FLOAT_EQ(bar->y1 - bar->y0, 17.5f + 6 + 6);  // the quote body's height
    EXPECT_EQ(bar->color, theme::palette(false).primary_tint);

    const MdLayout c = lay("```\nline one\nline two\n```", 300, true);
    const auto* fill = std::get_if<FillItem>(&c.items[0]);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->color, theme::palette(true).card_alt);
    EXPECT_FLOAT_EQ(fill->rect.w, 300);
    EXPECT_FLOAT_EQ(fill->rect.h, 2 * 12.5f * 1.25f + 20);
    EXPECT_EQ(texts(c)[0]->spans[0].style.font.family, theme::Family::Monospace);

    const MdLayout r = lay("a\n\n---\n\nb");
    const auto* rule = std::get_if<LineItem>(&r.items[1]);
    ASSERT_NE(rule, nullptr);
    EXPECT_FLOAT_EQ(rule->y0, 17.5f + 6 + 6 + 4 + 3);
}

TEST(MarkdownLayout, TimestampChipsAndLinks) {
    struct Case {
        const char* code;
        std::optional<double> seek;
    };
    const Case cases[] = {
        {"12:34", 753},       {"\u25B6 0:00", 0}, {"0:30", 29},       {"\u25B6 1:02:03", 3722},
        {"12:34:56:78", {}},  {"a12:34", {}},     {"12h30", {}},       {"1234", {}},
        {" 5:00 ", 299},
    };
    for (const Case& c : cases) EXPECT_EQ(timestamp_seek(c.code), c.seek) << c.code;

    const MdLayout l = lay("At `12:34` see [docs](https://example.org) and [top](#top) or `code`.");
    const auto spans = texts(l)[0]->spans;
    ASSERT_EQ(l.actions.size(), 2u);
    EXPECT_EQ(std::get<SeekAction>(l.actions[0]).seconds, 753);
    EXPECT_EQ(std::get<LinkAction>(l.actions[1]).url, "https://example.org");
    const auto& p = theme::palette(false);
    int chips = 0;
    for (const auto& s : spans) {
        if (s.text == "\uE3D0 12:34") {
            ++chips;
            EXPECT_EQ(s.sense->hover_text, "Play from here");
            EXPECT_EQ(s.style.font.size, 12.0f);
            EXPECT_EQ(s.style.color, p.primary);
        }
        if (s.text == "top") {
            EXPECT_FALSE(s.sense);  // not a web link: coloured only
            EXPECT_EQ(s.style.color, p.primary);
        }
        if (s.text == "code") {
            EXPECT_EQ(s.style.background, p.card_alt);
            EXPECT_EQ(s.style.font.family, theme::Family::Monospace);
        }
    }
    EXPECT_EQ(chips, 1);
    EXPECT_TRUE(is_web_link("http://a"));
    EXPECT_FALSE(is_web_link("HTTPS://A"));
    EXPECT_FALSE(is_web_link("mailto:a@b.c"));
}

TEST(MarkdownLayout, InlineStylesScriptsAndFind) {
    const auto& p = theme::palette(true);
    find::set_find_state("plan", 1, true);
    const MdLayout l = layout_blocks(markdown::parse_blocks("*plan* ~~old~~ **plan**\n\n회의 요약"), 800, true, kMetrics,
                                     find::find_state());
    EXPECT_EQ(find::find_state().counted, 2u);
    EXPECT_TRUE(l.scroll_to);
    const auto t = texts(l);
    const auto& spans = t[0]->spans;
    EXPECT_EQ(spans[0].style.background, theme::with_alpha(p.warning, 115));  // match 0
    EXPECT_EQ(spans[0].style.font.style, theme::FontStyle::Italic);
    EXPECT_EQ(spans[2].text, "old");
    EXPECT_TRUE(spans[2].style.strike);
    EXPECT_EQ(spans[2].style.color, p.faint_text);
    EXPECT_EQ(spans.back().style.background, p.primary);  // match 1, the current one
    EXPECT_EQ(spans.back().style.font.style, theme::FontStyle::Bold);
    // A Korean paragraph takes the Hangul family under any interface language.
    EXPECT_EQ(t[1]->spans[0].style.font.family, theme::Family::Hangul);
}

// A stored answer too long to show whole: a block is cut at kBlockChars characters with "…", a
// table at kTableRows rows, a text at kShownBytes bytes (after a line's end), and the view says so.
TEST(MarkdownLayout, LongBlocksAndTextsAreCut) {
    const std::string word = "été ";  // 4 characters, 6 bytes
    std::string long_paragraph;
    while (long_paragraph.size() < 3 * kBlockChars) long_paragraph += word;
    const MdLayout cut = lay(long_paragraph);
    ASSERT_EQ(texts(cut).size(), 1u);
    const std::string shown = text_of(*texts(cut).front());
    EXPECT_TRUE(cut.cut);
    EXPECT_TRUE(shown.ends_with("…"));
    std::size_t chars = 0;
    for (const unsigned char c : shown) chars += (c & 0xC0) != 0x80;
    EXPECT_EQ(chars, kBlockChars + 1) << "the characters kept and the ellipsis";
    EXPECT_FALSE(lay("A short paragraph.").cut);

    std::string table = "| a |\n|---|\n";
    for (std::size_t r = 0; r < kTableRows + 5; ++r) table += "| x |\n";
    const MdLayout rows = lay(table);
    EXPECT_TRUE(rows.cut);
    EXPECT_EQ(texts(rows).size(), kTableRows + 1) << "the header and the rows kept";

    std::string lines;
    while (lines.size() < kShownBytes + 1000) lines += "A line of the answer.\n";
    const std::string_view head = shown_part(lines);
    EXPECT_LE(head.size(), kShownBytes);
    EXPECT_TRUE(lines.substr(head.size()).starts_with("\n")) << "cut at a line's end";
    EXPECT_EQ(shown_part("short"), "short");
    const std::string one_line(kShownBytes + 10, 'x');
    EXPECT_EQ(shown_part(one_line).size(), kShownBytes);
}

}  // namespace
}  // namespace sorvik::ui::md

namespace sorvik::ui::md {
namespace {

TEST(TimestampButton, CaptionAndStart) {
    struct Case {
        double seconds;
        const char* caption;
        double start;
    };
    const Case cases[] = {
        {0.4, "00:00", 0},      {3599.9, "59:59", 3598.9}, {3600, "01:00:00", 3599},
        {-5, "00:00", 0},       {307, "05:07", 306},       {3725, "01:02:05", 3724},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timestamp_caption(c.seconds), "\uE3D0 " + std::string(c.caption)) << c.seconds;
        EXPECT_DOUBLE_EQ(timestamp_start(c.seconds), c.start) << c.seconds;
    }
}


// ---- The view drawn on the headless runner ---------------------------------------------------------

using headless::FrameRunner;
using widgets::Kind;

// A runner drawing `markdown_text` in a central panel 800 points wide (20-point margins), keeping
// the requests of the last frame.
struct View {
    explicit View(std::string markdown_text, bool dark = false) : text(std::move(markdown_text)), runner({.display = {840, 800}, .dark = dark}) {
        runner.on_frame([this](widgets::Gui& g) {
            find::set_find_state(query, current, scroll);
            scroll = false;
            widgets::central_panel(g, {.fill = theme::palette(g.dark()).background, .margins = widgets::Margins::both(20, 20)}, [&] {
                const MarkdownRequests r = markdown_view(g, text);
                if (r.seek) seek = r.seek;
                if (r.open_link) link = r.open_link;
            });
        });
        runner.run(2);
    }
    const widgets::Item& text_item(std::string_view shown) const {
        if (const widgets::Item* item = runner.log().find(shown, Kind::Text)) return *item;
        throw std::runtime_error(std::string(shown) + " not drawn:\n" + runner.log().dump());
    }

    std::string text;
    std::string query;
    std::uint64_t current = 0;
    bool scroll = false;
    std::optional<double> seek;
    std::optional<std::string> link;
    FrameRunner runner;
};

TEST(MarkdownView, DrawsTheLayoutAtTheCursorInTheWindowsFonts) {
    const View v("Intro line\n\n## Decisions\n\n- first\n- second");
    const theme::Palette& p = theme::palette(false);
    const widgets::Item& intro = v.text_item("Intro line");
    EXPECT_FLOAT_EQ(intro.rect.x, 20);
    EXPECT_FLOAT_EQ(intro.rect.y, 20);
    EXPECT_EQ(intro.size, 14);
    EXPECT_EQ(intro.color, p.text);
    const widgets::Item& heading = v.text_item("Decisions");
    EXPECT_EQ(heading.size, 18.5f);
    EXPECT_TRUE(heading.strong);
    // Paragraph, its spacing and its own 6, then 14 above a level-2 heading; its rule 1 below it.
    EXPECT_FLOAT_EQ(heading.rect.y, intro.rect.bottom() + 6 + 6 + 14);
    const auto lines = v.runner.log().all(Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0]->rect.y, heading.rect.bottom() + 6 + 1);
    EXPECT_FLOAT_EQ(lines[0]->rect.w, 800);
    EXPECT_EQ(lines[0]->color, p.border);
    // Bullets in primary, each in its 18-point cell; an item is its paragraph (a line, 2 points
    // of item spacing and its own 6), then the list's spacing.
    const widgets::Item& first = v.text_item("first");
    const widgets::Item& second = v.text_item("second");
    EXPECT_FLOAT_EQ(first.rect.x, 20 + 18 + 8);
    EXPECT_FLOAT_EQ(second.rect.y, first.rect.y + std::max(20.0f, first.rect.h + 2 + 6) + 6);
    EXPECT_EQ(v.text_item("\u2022").color, p.primary);
}

TEST(MarkdownView, TableColumnsStripesAndFrame) {
    // Weights 4, 4 and 60 in 800 points: 48, 48 and 60 × 764 / 68.
    const std::string long_cell(60, 'x');
    const View v("| a | b | e |\n|---|---|---|\n| c | d | " + long_cell + " |", true);
    const theme::Palette& p = theme::palette(true);
    const auto frames = v.runner.log().all(Kind::Stroke);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NEAR(frames[0]->rect.w, 48 + 48 + 60.0f * 764 / 68 + 2 * 12, 0.01);
    EXPECT_EQ(frames[0]->color, p.border);
    EXPECT_EQ(frames[0]->rounding, 8);
    EXPECT_FLOAT_EQ(v.text_item("b").rect.x, 20 + 48 + 12);
    EXPECT_FLOAT_EQ(v.text_item(long_cell).rect.x, 20 + 48 + 12 + 48 + 12);
    EXPECT_TRUE(v.text_item("a").strong);
    EXPECT_FALSE(v.text_item("c").strong);
    // Row 1 (the first body row) is striped in the faint background.
    const auto fills = v.runner.log().all(Kind::Fill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->color, theme::visual_colors(true).faint_background);
    EXPECT_LT(fills[0]->rect.y, v.text_item("c").rect.y);
    EXPECT_GT(fills[0]->rect.bottom(), v.text_item("c").rect.bottom());
}

TEST(MarkdownView, ChipsPlayAndWebLinksOpen) {
    View v("Budget at `12:34`, see [the plan](https://example.org/plan) or [above](#budget).");
    const theme::Palette& p = theme::palette(false);
    const std::string chip = theme::glyph(theme::icon::kPlay) + " 12:34";
    const widgets::Item& shown = v.text_item(chip);
    EXPECT_EQ(shown.color, p.primary);
    EXPECT_EQ(shown.font, "monospace");
    EXPECT_EQ(shown.size, 12);
    v.runner.hover(chip);
    EXPECT_TRUE(v.runner.log().find("Play from here", Kind::Tooltip)) << v.runner.log().dump();
    v.runner.click(chip);
    EXPECT_EQ(v.seek, 753);
    v.runner.click("the plan");
    EXPECT_EQ(v.link, "https://example.org/plan");
    // A link inside the document is only coloured.
    EXPECT_EQ(v.text_item("above").color, p.primary);
    v.link.reset();
    v.runner.click("above");
    EXPECT_FALSE(v.link);
}

TEST(MarkdownView, ScriptsAndFindMatches) {
    View v("회의 요약입니다\n\nThe budget and the *budget*.");
    EXPECT_EQ(v.text_item("회의 요약입니다").font, "hangul");
    v.query = "budget";
    v.current = 1;
    v.runner.run(1);
    const theme::Palette& p = theme::palette(false);
    const auto texts = v.runner.log().all(Kind::Text);
    std::vector<const widgets::Item*> matches;
    for (const widgets::Item* t : texts)
        if (t->text == "budget") matches.push_back(t);
    ASSERT_EQ(matches.size(), 2u) << v.runner.log().dump();
    EXPECT_EQ(matches[0]->background, theme::with_alpha(p.warning, 115));
    EXPECT_EQ(matches[1]->background, p.primary);  // the current match: white on accent
    EXPECT_EQ(matches[1]->color, theme::rgb(255, 255, 255));
    EXPECT_EQ(find::find_state().counted, 2u);
}

// A long text in a short window: only what is in the view is drawn, the layout is kept between
// frames, and find still counts every match of the shown text, also from the kept layout.
TEST(MarkdownView, OnlyTheVisiblePartOfALongTextIsDrawnAndItsLayoutIsKept) {
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "Paragraph " + std::to_string(i) + " about the budget.\n\n";
    View v(long_text);
    EXPECT_TRUE(v.runner.log().find("Paragraph 0 about the budget."));
    EXPECT_FALSE(v.runner.log().find("Paragraph 2999 about the budget.")) << "off the view";
    EXPECT_LT(v.runner.log().all(Kind::Text).size(), 100u);
    v.query = "budget";
    v.runner.run(1);
    EXPECT_EQ(find::find_state().counted, 3000u);
    v.runner.run(1);
    EXPECT_EQ(find::find_state().counted, 3000u) << "the kept layout counts its matches too";
    EXPECT_FALSE(v.runner.log().find("This text is too long to show whole: only its start is shown here. The stored file is complete."));
}

}  // namespace
}  // namespace sorvik::ui::md
