// Find in a meeting: the per-thread find state, the match search, and the highlighted text that
// every text reachable by find is drawn through. Matches are counted over all such texts in the
// order they are drawn in a frame; that running count ties the find bar's current match number to
// a place on the screen.
//
// Thread-safety: the find state is per thread (the window thread uses it); everything else is
// pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/rich_text.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::find {

struct FindState {
    std::u32string query;    // trimmed, lower-cased; empty when nothing is searched
    std::uint64_t current = 0;  // number of the current match, counting from 0 over the frame
    std::uint64_t counted = 0;  // matches met so far in this frame
    bool scroll = false;        // bring the current match into view (used once)
};

// This thread's find state (empty on first use).
FindState& find_state();

// Starts a frame: query = `find_text` trimmed and lower-cased, counted = 0.
void set_find_state(std::string_view find_text, std::uint64_t current, bool scroll);

// A match: [start, end) in characters (code points) of the text.
struct MatchRange {
    std::size_t start = 0, end = 0;
    bool operator==(const MatchRange&) const = default;
};

// The characters of `text` in the lower case find compares in: A–Z become a–z, other characters
// below U+00C0 stay, from U+00C0 on a character with a lower-case mapping becomes (the first
// character of) that mapping. The text keeps its length in characters.
std::u32string find_lowercase(std::string_view text);

// The leftmost, non-overlapping matches of `query` in `text_lower` (both lower-cased already).
std::vector<MatchRange> match_ranges(std::u32string_view text_lower, std::u32string_view query);

// How the caller wants a text drawn.
struct HighlightStyle {
    std::optional<theme::Family> family;  // none: by the text's script
    std::optional<float> size;            // none: the body size
    std::optional<theme::Color> color;
    std::optional<theme::Color> background;
    bool strong = false, italics = false, code = false, underline = false;
    bool strike = false;  // struck through with a line in the text colour
};

inline constexpr float kBodySize = 14.0f;

// The text as styled sections with its matches painted: the current match white on the accent
// colour, others in the text colour on the warning colour at opacity 115. Counts the text's
// matches into the state. `holds_current` when the current match lies in this text; the scroll
// request is taken (cleared) when it does, and `scroll_to` tells the caller to scroll there.
struct Highlighted {
    std::vector<text::Span> spans;
    bool holds_current = false;
    bool scroll_to = false;
};
Highlighted highlight(FindState& state, std::string_view text, const HighlightStyle& style, bool dark);

// The text style of `style` without matches (font, colours, underline).
text::TextStyle base_style(std::string_view text, const HighlightStyle& style, bool dark);

// Draws `text` as one wrapping text of the available width through highlight() with this
// thread's find state, and scrolls the view so that it is centred once when it holds the current
// match and a scroll was asked for. With `clickable` the text reacts to clicks (the response's
// `clicked`). Texts drawn without it neither show nor count matches.
widgets::Response highlighted_text(widgets::Gui& g, std::string_view text, const HighlightStyle& style = {},
                                   bool clickable = false, std::string_view id = {});

// Counts the matches of `text` into the state without drawing it, for a text that is not on the
// screen this frame (a virtual list's hidden rows) but must keep the count in drawing order.
// Returns whether it holds the current match.
bool count_only(FindState& state, std::string_view text);

// The number of matches of `query` (lower-cased already) in `text`, for callers that cache the
// counts of hidden texts per query.
std::uint64_t match_count(std::string_view text, std::u32string_view query);

// Adds `matches` counted earlier for hidden texts; true when the current match is among them.
bool count_cached(FindState& state, std::uint64_t matches);

}  // namespace sorvik::ui::find
