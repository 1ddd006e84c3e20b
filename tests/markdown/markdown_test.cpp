#include "markdown/markdown.hpp"

#include <gtest/gtest.h>

namespace md = sorvik::markdown;

namespace {

// The single block that `markdown` parses into, as a T.
template <typename T>
T only(const std::string& markdown) {
    const auto blocks = md::parse_blocks(markdown);
    EXPECT_EQ(blocks.size(), 1u) << markdown;
    return std::get<T>(blocks.at(0).value);
}

}  // namespace

TEST(MarkdownParse, SpansCarryStyleAndMergeNeighbours) {
    const auto p = only<md::Paragraph>(("**strong** plain *em* [a `c`](http://x/?a=1&amp;b) ~~s~~"));
    ASSERT_EQ(p.spans.size(), 8u);
    EXPECT_TRUE(p.spans[0].bold);
    EXPECT_EQ(p.spans[1], (md::Span{" plain ", {}, false, false, false, false}));
    EXPECT_TRUE(p.spans[2].italic);
    EXPECT_EQ(p.spans[4].link, "http://x/?a=1&b");
    EXPECT_EQ(p.spans[4].text, "a ");
    EXPECT_TRUE(p.spans[5].code);
    EXPECT_EQ(p.spans[5].link, "http://x/?a=1&b");
    EXPECT_TRUE(p.spans[7].strike);
    // Text events of one style merge even across entities.
    const auto q = only<md::Paragraph>(("Tom &amp; Jerry"));
    ASSERT_EQ(q.spans.size(), 1u);
    EXPECT_EQ(q.spans[0].text, "Tom & Jerry");
}

TEST(MarkdownParse, ListsTasksTablesAndLooseText) {
    const auto list = only<md::List>(("3. one\n4. two\n"));
    EXPECT_TRUE(list.ordered);
    EXPECT_EQ(list.start, 3u);
    ASSERT_EQ(list.items.size(), 2u);
    // A tight item's text still becomes a paragraph.
    EXPECT_EQ(std::get<md::Paragraph>(list.items[0].blocks.at(0).value).spans.at(0).text, "one");

    const auto tasks = only<md::List>(("- [x] done\n- [ ] open\n- plain\n"));
    EXPECT_EQ(tasks.items[0].task, md::TaskMark::Done);
    EXPECT_EQ(tasks.items[1].task, md::TaskMark::Open);
    EXPECT_EQ(tasks.items[2].task, md::TaskMark::None);
    EXPECT_FALSE(tasks.ordered);
    EXPECT_EQ(tasks.start, 1u);

    const auto table = only<md::Table>(("| a | b |\n|---|---|\n| 1 | **2** |\n| 3 |\n"));
    ASSERT_EQ(table.header.size(), 2u);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_TRUE(table.rows[0][1].at(0).bold);
    EXPECT_EQ(md::join_cells(table.rows[0]), "1 | 2");

    EXPECT_TRUE(md::parse_blocks("").empty());
    const auto code = only<md::Code>(("```cpp\nint x;\n\n```\n"));
    EXPECT_EQ(code.text, "int x;");
}

TEST(MarkdownParse, HtmlIsDroppedExceptLineBreaks) {
    const auto p = only<md::Paragraph>(("a<BR>b<br/>c<br />d<span>e</span> ![alt](i.png)"));
    EXPECT_EQ(md::spans_text(p.spans), "a\nb\nc\nde alt");
    EXPECT_EQ(md::parse_blocks("<div>\n<script>x()</script>\n</div>\n").size(), 0u);
}

TEST(MarkdownPlain, Table) {
    struct Case {
        const char* markdown;
        const char* plain;
    };
    const std::string hundred(100, 'a');
    const std::string heading_100 = "# " + hundred;
    const std::string plain_100 = hundred + "\n" + std::string(60, '=') + "\n";
    const Case cases[] = {
        {"", "\n"},
        {"# Hello", "Hello\n=====\n"},
        {"## Hello\n\ntext", "Hello\n-----\n\ntext\n"},
        {"### Hello\n\ntext", "Hello\n\ntext\n"},
        {heading_100.c_str(), plain_100.c_str()},
        {"# 日本語", "日本語\n======\n"},
        {"3. a\n4. b", "3. a\n4. b\n"},
        {"- [x] done\n- [ ] open", "[x] done\n[ ] open\n"},
        {"- a\n  - b\n- c", "• a\n  • b\n• c\n"},
        {"10. a\n    - b", "10. a\n    • b\n"},
        {"line one\nline two<Br>three", "line one\nline two\nthree\n"},
        {"[link](http://x) text", "link text\n"},
        {"> one\n>\n> two", "> one\n> \n> two\n"},
        {"    a\n\n    b", "    a\n    \n    b\n"},
        {"---", "————————————————————\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "a | b\n-----\n1 | 2\n"},
        {"text\n\n\n\n", "text\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(md::to_plain_text(c.markdown), c.plain) << c.markdown;
}

TEST(MarkdownPlain, LongTableHeaderUnderlineStopsAt80) {
    const std::string header(120, 'h');
    const std::string plain = md::to_plain_text("| " + header + " |\n|---|\n| x |\n");
    EXPECT_EQ(plain, header + "\n" + std::string(80, '-') + "\nx\n");
}

namespace {

// How deep quotes, lists and items nest in `blocks`, walked without recursion so that a tree
// that is too deep fails the test rather than the test program.
std::size_t nesting_depth(const std::vector<md::Block>& blocks) {
    std::size_t deepest = 0;
    std::vector<std::pair<const std::vector<md::Block>*, std::size_t>> open{{&blocks, 0}};
    while (!open.empty()) {
        const auto [list, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (const md::Block& b : *list) {
            if (const auto* q = std::get_if<md::Quote>(&b.value)) open.push_back({&q->blocks, depth + 1});
            if (const auto* l = std::get_if<md::List>(&b.value))
                for (const md::ListItem& item : l->items) open.push_back({&item.blocks, depth + 2});
        }
    }
    return deepest;
}

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

// A text nested far deeper than any note (an AI answer can be anything) parses into a shallow
// tree that keeps its words; the plain text of it is written without running out of stack.
TEST(MarkdownParse, DeepNestingIsCappedAndKeepsTheText) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"quotes", repeated(">", 100'000) + " deep words\n"},
        {"bullets", repeated("- ", 50'000) + "deep words\n"},
        {"numbered", repeated("1. ", 40'000) + "deep words\n"},
        {"mixed", repeated("> - ", 30'000) + "deep words\n"},
        {"lines", repeated("> ", 20'000) + "first\n" + repeated(">", 20'000) + " deep words\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = md::parse_blocks(c.text);
        EXPECT_LE(nesting_depth(blocks), md::kMaxNesting);
        EXPECT_GE(nesting_depth(blocks), md::kMaxNesting - 1);
        const std::string plain = md::to_plain_text(c.text);
        EXPECT_NE(plain.find("deep words"), std::string::npos);
    }
    // Nesting up to the cap is kept as written.
    const auto kept = md::parse_blocks(repeated(">", 10) + " ten\n");
    EXPECT_EQ(nesting_depth(kept), 10u);
}
