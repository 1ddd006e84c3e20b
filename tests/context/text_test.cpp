/*
 * Checks the steps that turn raw bytes into plain text: decoding, character references, tidying of
 * lines, and the RTF and HTML converters. Most tests are tables of input and expected output run
 * through one function. Two feed in megabytes of one character to expose costs that grow with run
 * length or nesting, and the ReadText tests go through real files and the read limit.
 */
#include "context/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/text_file.hpp"
#include "support/testing.hpp"

namespace sorvik::context::text {
namespace {

// Holds std::string because some inputs contain NUL bytes, which need an explicit length.
struct Case {
    std::string input;
    std::string expected;
};

TEST(DecodeBytes, MarksAndReplacement) {
    // Literals are split after an escape where the next letter could be read as another hex digit.
    // D83D DE00 is a surrogate pair that combines to U+1F600.
    const std::vector<Case> cases{
        {"\xEF\xBB\xBF" "abc", "abc"},
        // The UTF-8 mark wins: FF FE after it are two ill-formed bytes.
        {"\xEF\xBB\xBF\xFF\xFE" "a", "\uFFFD\uFFFD" "a"},
        {std::string("\xFF\xFE" "h\0i\0", 6), "hi"},
        // Odd length: the last byte goes without a replacement character.
        {std::string("\xFF\xFE" "h\0i", 5), "h"},
        {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "h\U0001F600"},
        {std::string("\xFF\xFE\x00\xD8" "a\0", 6), "\uFFFD" "a"},  // unpaired surrogate
        {"\xFF\xFE", ""},
        {"a\xC3(b", "a\uFFFD(b"},
        {"\xF0\x9F\x98", "\uFFFD"},  // one maximal subpart, one replacement
    };
    for (const auto& c : cases) EXPECT_EQ(decode_bytes(c.input), c.expected) << c.input;
}

TEST(Normalize, References) {
    // A reference that cannot be decoded stays as written, such as the surrogate D800 or 110000,
    // which is past the last code point. Names are case-sensitive, and soft hyphens and zero-width
    // joiners vanish.
    const std::vector<Case> cases{
        {"no refs", "no refs"},
        {"a & b &amp; c", "a & b & c"},
        {"&AMP; &Lt;", "&AMP; &Lt;"},
        {"&#x41;&#X42;&#67;&#+68;", "ABCD"},
        {"&#xD800; &#x110000; &#; &#x; &#12a;", "&#xD800; &#x110000; &#; &#x; &#12a;"},
        {"a&shy;b&zwj;c&zwnj;d", "abcd"},
        {"&#0000000065;", "A"},                // eleven-byte name: decoded
        {"&#00000000065;", "&#00000000065;"},  // twelve bytes: too long
        {"&&amp;", "&&"},
        {"&;&nbsp;&hellip;&euro;", "&;\u00A0\u2026\u20AC"},
        {"&#4294967296;", "&#4294967296;"},  // overflows 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.input;
}

TEST(Normalize, LongRunsOfAmpersandsStayLinear) {
    // About four million ampersands with no semicolon: searching ahead to the end from each one
    // would take quadratic time.
    const std::string many(4 << 20, '&');
    EXPECT_EQ(normalize(many), many);
}

TEST(Tidy, LinesAndBlankRuns) {
    // Indentation stays, trailing blanks go, and a line of Unicode spaces counts as blank.
    const std::vector<Case> cases{
        {"a  \t\r\nb\u00A0", "a\nb"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"  indented  \n", "  indented"},
        {"\n \n\t\n", ""},
        {"\n\na\n \u2003\nb\n\n", "a\n\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy(c.input), c.expected) << c.input;
}

TEST(RtfToText, Conversions) {
    const std::vector<Case> cases{
        {R"({\rtf1{\fonttbl{\f0 Calibri;}}\f0 Hello\par World})", "Hello\nWorld"},
        {R"({\rtf1 caf\'e9 \'93q\'94 \'81})", "caf\u00E9 \u201Cq\u201D \u0081"},
        {R"({\rtf1 \u8364?x})", "\u20ACx"},
        {R"({\rtf1\uc0 \u8364?x})", "\u20AC?x"},
        {R"({\rtf1\uc2 \u8364\'80\'80x})", "\u20ACx"},
        {R"({\rtf1 \u-3913?})", "\uF0B7"},
        {R"({\rtf1 a{\*\unknown b{c}d}e})", "ae"},
        {R"({\rtf1 A\cell B\cell\row C\tab D\emdash\bullet\ldblquote\rdblquote})", "A | B |\nC\tD\u2014\u2022\u201C\u201D"},
        {R"({\rtf1 \{x\}\\ \~\_y})", "{x}\\  -y"},  // a control symbol takes no delimiter
        {R"({\rtf1 {\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}}})", "shown"},
        {"}}a{{b", "ab"},  // stray braces
        {R"({\rtf1 x\li-\fi12345678901234567890 y})", "xy"},
        {"{\\rtf1 end\\", "end"},
        {"{\\rtf1 line\nbreaks\r\nignored}", "linebreaksignored"},
        {R"({\rtf1\u8212\par x})", "\u2014par x"},  // the lone backslash is the fallback unit
    };
    for (const auto& c : cases) EXPECT_EQ(rtf_to_text(c.input), c.expected) << c.input;
}

TEST(RtfToText, DeepNestingIsCheap) {
    // Eight million open groups would exhaust the stack if each level were a recursive call.
    std::string deep(8 << 20, '{');
    deep += "x";
    EXPECT_EQ(rtf_to_text(deep), "x");
}

TEST(HtmlToText, Conversions) {
    // A tag ends at the first closing angle bracket, even inside quotes, and an end tag matches
    // whatever its case.
    const std::vector<Case> cases{
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"<h2>Title</h2>text", "## Title\ntext"},
        {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        {"<table><tr><td>x</td><td>y</td></tr></table>", "x | y |"},
        {"a&nbsp;&nbsp;b  \t\n  c", "a  b c"},
        {"keep <b unclosed", "keep"},
        {"a<svg/>b<p>c</p>", "a"},
        {"a<!-- hidden -->b<!-->c", "abc"},
        {"x<script>if (a<b) {}</SCRIPT >y", "xy"},
        {"<a title='1>2'>z</a>", "2'>z"},
        {"<HEAD><title>t</title></head><BODY>Body&amp;more</BODY>", "Body&more"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.input), c.expected) << c.input;
}

TEST(ReadText, ConvertsByExtensionAndReportsFailures) {
    testing::TempDir dir;
    testing::write_file(dir / "a.rtf", R"({\rtf1 Hi\par there})");
    testing::write_file(dir / "a.html", "\xEF\xBB\xBF<p>Hi</p>");
    testing::write_file(dir / "a.txt", "raw  \n\n\n");
    EXPECT_EQ(*read_text(dir / "a.rtf", "rtf"), "Hi\nthere");
    EXPECT_EQ(*read_text(dir / "a.html", "html"), "Hi");
    EXPECT_EQ(*read_text(dir / "a.txt", "txt"), "raw  \n\n\n");
    auto missing = read_text(dir / "none.txt", "txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().short_form(), "opening " + (dir / "none.txt").string());
    // A directory gets past opening and fails at the first read, hence the other message.
    auto folder = read_text(dir.path(), "txt");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().short_form(), "reading " + dir.path().string());
}

TEST(ReadText, StopsAtTheReadLimit) {
    testing::TempDir dir;
    std::string big(kReadLimitBytes + 10, 'a');
    big[kReadLimitBytes - 1] = '\xC3';  // a character cut by the limit
    testing::write_file(dir / "big.txt", big);
    const auto text = read_text(dir / "big.txt", "txt");
    ASSERT_TRUE(text);
    // The lead byte at the end has lost its second byte to the limit and becomes U+FFFD, which
    // takes three bytes in UTF-8.
    EXPECT_EQ(text->size(), kReadLimitBytes - 1 + 3);
    EXPECT_EQ(text->substr(text->size() - 3), "\uFFFD");
}

}  // namespace
}  // namespace sorvik::context::text
