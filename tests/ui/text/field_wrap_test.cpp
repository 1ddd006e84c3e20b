// Soft wrapping of a text field: where rows break, and how edits of the shown text come back to
// the text without the breaks.
#include "ui/text/field_wrap.hpp"

#include <gtest/gtest.h>

#include "ui/text/rich_text.hpp"

namespace sorvik::ui::text {
namespace {

// One point per character, two for a CJK or Hangul one.
float advance(char32_t c) { return breaks_around(c) ? 2.0f : 1.0f; }

// The shown text with the soft breaks written as "|".
std::string marked(const WrappedText& w) {
    std::string out = w.shown;
    for (const std::size_t at : w.soft) out[at] = '|';
    return out;
}

TEST(FieldWrap, RowsBreakAtSpacesBetweenCjkCharactersAndInsideLongWords) {
    struct Case {
        std::string text;
        float width;
        std::string shown;  // soft breaks as "|"
    };
    const std::vector<Case> cases{
        {"", 5, ""},
        {"short", 10, "short"},
        {"hello world", 11, "hello world"},
        {"hello world", 8, "hello |world"},
        {"hello   world", 6, "hello   |world"},  // white space hangs past the edge
        {"a verylongword", 5, "a |veryl|ongwo|rd"},
        {"one two\nthree four", 6, "one |two\nthree |four"},  // the text's own line feed stays one
        {"\n\n", 3, "\n\n"},
        {"привет мир", 7, "привет |мир"},  // two-byte letters: breaks between code points
        {"перевыборы", 4, "пере|выбо|ры"},
        {"日本語のテキスト", 6, "日本語|のテキ|スト"},  // CJK breaks between any two characters
        {"今日は。明日", 6, "今日|は。明|日"},  // "。" stays with the character before it
        {"「引用」です", 6, "「引|用」で|す"},   // "「" stays with the one after it
        {"Hello世界", 6, "Hello|世界"},
        {"안녕하세요 여러분", 6, "안녕하|세요 |여러분"},
        {"ab", 0.5f, "a|b"},               // a row holds at least one character
        {"cafe\u0301s", 4, "cafe\u0301|s"},  // the combining accent stays with its letter
        {"a\u00A0b c", 3, "a\u00A0b |c"},  // no break at a no-break space
    };
    for (const Case& c : cases) {
        const WrappedText w = wrap_text(c.text, c.width, advance);
        EXPECT_EQ(marked(w), c.shown) << c.text << " at " << c.width;
        EXPECT_EQ(unwrapped(w), c.text) << c.text;
    }
}

TEST(FieldWrap, PlacesAtASoftBreakKeepTheirRow) {
    const WrappedText w = wrap_text("hello world again", 8, advance);  // "hello |world |again"
    ASSERT_EQ(marked(w), "hello |world |again");
    struct Case {
        std::size_t shown;
        TextPlace place;
    };
    for (const Case& c : std::vector<Case>{{0, {0, false}},
                                           {6, {6, true}},    // end of the first row
                                           {7, {6, false}},   // start of the second
                                           {9, {8, false}},
                                           {13, {12, true}},
                                           {14, {12, false}},
                                           {19, {17, false}}}) {
        EXPECT_EQ(text_place(w, c.shown), c.place) << c.shown;
        EXPECT_EQ(shown_offset(w, c.place), c.shown) << c.shown;
    }
}

TEST(FieldWrap, EditsKeepTheTextsOwnLineFeedsAndDropTheSoftOnes) {
    const WrappedText before = wrap_text("hello world again", 8, advance);  // "hello |world |again"
    struct Case {
        std::string name;
        std::string edited;  // the buffer after the toolkit's edit
        std::size_t caret_before, caret_after;
        std::string text;     // the text without soft breaks
        std::size_t caret;    // in the result's shown text
    };
    const std::vector<Case> cases{
        {"typed in a row", "hello \nwoXrld \nagain", 9, 10, "hello woXrld again", 10},
        {"typed at a row's end", "hello X\nworld \nagain", 6, 7, "hello Xworld again", 7},
        {"a line feed typed at a row's end", "hello \n\nworld \nagain", 6, 7, "hello \nworld again", 7},
        {"a line feed typed at a row's start", "hello \n\nworld \nagain", 7, 8, "hello \nworld again", 8},
        {"lines pasted at a row's end", "hello \nworld A\nB\nagain", 13, 16, "hello world A\nBagain", 16},
        {"Backspace at a lower row's start", "hello world \nagain", 7, 6, "helloworld again", 5},
        {"Delete at an upper row's end", "hello world \nagain", 6, 6, "hello orld again", 6},
        {"a selection over a break cut", "helrld \nagain", 9, 3, "helrld again", 3},
        {"Backspace in a row", "hello \nwrld \nagain", 9, 8, "hello wrld again", 8},
    };
    for (const Case& c : cases) {
        const FieldEdit e = apply_field_edit(before, c.edited, c.caret_before, c.caret_after);
        EXPECT_EQ(unwrapped(e.field), c.text) << c.name;
        EXPECT_EQ(e.caret, c.caret) << c.name;
    }
    // Backspace over a break after a three-byte character removes the whole character.
    const WrappedText cjk = wrap_text("日本語", 4, advance);
    ASSERT_EQ(marked(cjk), "日本|語");
    const FieldEdit e = apply_field_edit(cjk, "日本語", 7, 6);
    EXPECT_EQ(unwrapped(e.field), "日語");
    EXPECT_EQ(e.caret, 3u);
}

}  // namespace
}  // namespace sorvik::ui::text
