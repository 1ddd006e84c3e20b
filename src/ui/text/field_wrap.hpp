// Soft wrapping for multi-line text fields whose toolkit starts a new row only at a line feed:
// the text the field shows carries an extra line feed wherever a row is full (a soft break), and
// what the user does to the shown text is mapped back to the text without them. The breaks are
// kept apart from the text's own line feeds by their places, never by a character of their own,
// so the text given back holds nothing the wrapping put in.
//
// Offsets are bytes into UTF-8 text; breaks fall between code points only.
//
// Thread-safety: pure functions; any thread may call them at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::ui::text {

// The width of one character as the field draws it (points).
using CharAdvance = std::function<float(char32_t)>;

// A text as a wrapping field shows it.
struct WrappedText {
    std::string shown;              // the text with a line feed at each soft break
    std::vector<std::size_t> soft;  // the offsets in `shown` of those line feeds, ascending
    bool operator==(const WrappedText&) const = default;
};

// Breaks each line of `text` (between its own line feeds) into rows at most `width` wide: after
// white space, before and after CJK and Hangul characters (but not before closing or after
// opening punctuation), and in a word wider than a row before the character that no longer fits
// (never before a combining mark). White space at the end of a row may pass the width; a row
// holds at least one character.
WrappedText wrap_text(std::string_view text, float width, const CharAdvance& advance);

// The text without its soft breaks.
std::string unwrapped(const WrappedText& wrapped);

// A place between two characters of the text, and at a soft break the row it shows on.
struct TextPlace {
    std::size_t offset = 0;  // in the unwrapped text
    bool upper_row = false;  // at a soft break: the end of the upper row (else the start of the lower)
    bool operator==(const TextPlace&) const = default;
};
TextPlace text_place(const WrappedText& wrapped, std::size_t shown_offset);
std::size_t shown_offset(const WrappedText& wrapped, TextPlace place);

// The shown text after one frame of the toolkit's editing (`edited`, the caret at `caret_after`),
// its soft breaks told from the text's own line feeds: the breaks of `before` outside the stretch
// that changed stay soft, and every line feed typed or pasted is the text's own. The changed
// stretch is taken to hold the caret (the toolkit edits at the caret). An edit that removed only
// a soft break removes the character before it instead when the caret was after the break
// (Backspace at the start of a lower row), else the character after it (Delete at the end of an
// upper row). Returns the field and the caret in its shown text.
struct FieldEdit {
    WrappedText field;
    std::size_t caret = 0;
};
FieldEdit apply_field_edit(const WrappedText& before, std::string_view edited, std::size_t caret_before,
                           std::size_t caret_after);

}  // namespace sorvik::ui::text
