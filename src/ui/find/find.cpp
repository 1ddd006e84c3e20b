/*
 * Finds a query in the texts of a screen as they are drawn and marks the matches. set_find_state
 * stores the query and sets the counter to zero; highlight, count_only and count_cached then add
 * each text's matches to that counter, so a match is numbered by its place in the drawing order.
 * Texts therefore have to come in the same order on each pass, once each, or the current number
 * would point at another match. Matching works on lowered characters, and highlight maps their
 * positions back to bytes.
 */
#include "ui/find/find.hpp"

#include <utf8proc.h>

#include "base/utf8.hpp"

namespace sorvik::ui::find {
namespace {

// Maps one character to exactly one, which keeps positions in the lowered text equal to those in
// the original.
char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    // Below U+00C0 only A to Z change in lower case, so the library call can be skipped.
    if (c < 0xC0) return c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Byte offsets of each character of `text`, and one past the end.
std::vector<std::size_t> char_offsets(std::string_view text) {
    // For "aé" the offsets are 0, 1 and 3. The walk uses decode_utf8 just as find_lowercase does,
    // so both agree on what the n-th character is.
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        offsets.push_back(i);
        i += base::decode_utf8(text, i).length;
    }
    offsets.push_back(text.size());
    return offsets;
}

}  // namespace

// One state per thread, so a query set on one thread is not seen by highlighted_text on another.
FindState& find_state() {
    thread_local FindState state;
    return state;
}

void set_find_state(std::string_view find_text, std::uint64_t current, bool scroll) {
    FindState& s = find_state();
    // A query of white space alone becomes empty, which turns the search off.
    s.query = find_lowercase(base::trim_unicode_space(find_text));
    s.current = current;
    // Restarts the numbering, so this call belongs before the first text of a pass.
    s.counted = 0;
    s.scroll = scroll;
}

std::u32string find_lowercase(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        out.push_back(lower(c.code));
        i += c.length;
    }
    return out;
}

std::vector<MatchRange> match_ranges(std::u32string_view text_lower, std::u32string_view query) {
    std::vector<MatchRange> ranges;
    // An empty query would match at every position and move pos by zero, so the loop below would
    // not end.
    if (query.empty() || query.size() > text_lower.size()) return ranges;
    for (std::size_t pos = 0; pos + query.size() <= text_lower.size();) {
        if (text_lower.compare(pos, query.size(), query) == 0) {
            ranges.push_back({pos, pos + query.size()});
            // Continues behind the match, so matches do not overlap: "aa" in "aaaaa" gives 0 to 2
            // and 2 to 4.
            pos += query.size();
        } else {
            ++pos;
        }
    }
    return ranges;
}

text::TextStyle base_style(std::string_view text, const HighlightStyle& style, bool dark) {
    const theme::Palette& p = theme::palette(dark);
    text::TextStyle out;
    const float size = style.size.value_or(kBodySize);
    // Code wins over a family given in the style and is set 1.5 smaller than the size asked for.
    if (style.code) {
        out.font.family = theme::Family::Monospace;
        out.font.size = size - 1.5f;
    } else {
        out.font.family = style.family ? *style.family : theme::family_for_text(text);
        out.font.size = size;
    }
    const bool bold = style.strong, italic = style.italics;
    out.font.style = bold && italic ? theme::FontStyle::BoldItalic
                     : bold         ? theme::FontStyle::Bold
                     : italic       ? theme::FontStyle::Italic
                                    : theme::FontStyle::Regular;
    // The strong text colour of the visual sets is the text colour itself.
    out.color = style.color.value_or(p.text);
    out.background = style.background;
    out.underline = style.underline;
    out.strike = style.strike;
    return out;
}

Highlighted highlight(FindState& state, std::string_view text, const HighlightStyle& style, bool dark) {
    Highlighted out;
    const text::TextStyle base = base_style(text, style, dark);
    std::vector<MatchRange> ranges;
    if (!state.query.empty()) ranges = match_ranges(find_lowercase(text), state.query);
    // The number of this text's first match. With 3 counted before and 2 matches here, they are
    // numbers 3 and 4; if the current one is 4, the second match (r = 1) gets the strong marking.
    const std::uint64_t first = state.counted;
    state.counted += ranges.size();
    if (ranges.empty()) {
        out.spans.push_back({std::string(text), base, std::nullopt});
        return out;
    }
    out.holds_current = state.current >= first && state.current < state.counted;
    const theme::Palette& p = theme::palette(dark);
    const std::vector<std::size_t> at = char_offsets(text);
    std::size_t done = 0;  // characters already emitted
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const MatchRange& m = ranges[r];
        // The unmarked stretch between the previous match and this one; two adjoining matches have
        // none.
        if (m.start > done) out.spans.push_back({std::string(text.substr(at[done], at[m.start] - at[done])), base, {}});
        text::TextStyle marked = base;
        if (first + r == state.current) {
            marked.color = theme::rgb(255, 255, 255);
            marked.background = p.primary;
        } else {
            marked.color = p.text;
            marked.background = theme::with_alpha(p.warning, 115);
        }
        out.spans.push_back({std::string(text.substr(at[m.start], at[m.end] - at[m.start])), marked, {}});
        done = m.end;
    }
    // The offsets hold one entry more than there are characters. With 5 characters and done at 5,
    // 6 < 6 is false and no empty tail is added.
    if (done + 1 < at.size()) out.spans.push_back({std::string(text.substr(at[done])), base, {}});
    // Taken once, so later frames do not pull the view back after the user has scrolled away.
    if (out.holds_current && state.scroll) {
        state.scroll = false;
        out.scroll_to = true;
    }
    return out;
}

// Keeps the numbering going for a text without building its spans, and tells whether the current
// match lies in it.
bool count_only(FindState& state, std::string_view text) {
    if (state.query.empty()) return false;
    return count_cached(state, match_count(text, state.query));
}

// Leaves the state alone, so a caller may keep the number and hand it to count_cached. It holds
// only for the same text and query.
std::uint64_t match_count(std::string_view text, std::u32string_view query) {
    if (query.empty()) return 0;
    return match_ranges(find_lowercase(text), query).size();
}

bool count_cached(FindState& state, std::uint64_t matches) {
    const std::uint64_t first = state.counted;
    state.counted += matches;
    // A half-open range: with no matches both ends are equal and the answer is false.
    return state.current >= first && state.current < state.counted;
}

widgets::Response highlighted_text(widgets::Gui& g, std::string_view text, const HighlightStyle& style, bool clickable,
                                   std::string_view id) {
    Highlighted h = highlight(find_state(), text, style, g.dark());
    if (clickable) {
        // The whole text is one click sense.
        for (text::Span& span : h.spans) span.sense = text::SpanSense{};
    }
    // Without an id the text itself serves as one, so two equal texts would carry the same id.
    const widgets::RichResponse r = widgets::rich_text(g, h.spans, {.id = std::string(id.empty() ? text : id)});
    widgets::Response out = r.response;
    out.clicked = clickable && r.response.clicked;
    // Comes after the drawing because the rectangle to scroll to is known only then.
    if (h.scroll_to) widgets::scroll_to(g, out.rect);
    return out;
}

}  // namespace sorvik::ui::find
