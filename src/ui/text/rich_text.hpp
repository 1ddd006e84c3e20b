// Rich text: a run of spans, each with its own font, colour, background, underline and strike,
// laid out as one text that wraps across span boundaries at a given width, and hit-tested per
// span so a span can react to the pointer (a link, a play chip). Layout needs only the advance of
// each character and the line height of each font, given by a TextMetrics, so tests lay text out
// with fake metrics and the window with the GUI toolkit's fonts.
//
// Line breaking: a line breaks after white space, before and after every CJK or Hangul character
// (those scripts break between letters), and at a line feed; a word wider than the whole width
// is cut between characters. Spans that touch without white space between them are one word.
// White space at the end of a line hangs past the width and does not count toward it; a line
// that starts after a wrap drops its leading white space.
//
// Thread-safety: pure functions; TextMetrics implementations say their own rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::text {

using theme::Color;
using theme::FontKey;

// The widths and heights of text in a font. Sizes are in points.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // Horizontal advance of character `c` in `font`.
    virtual float advance(const FontKey& font, char32_t c) const = 0;
    // Height of one line of `font` (its row height).
    virtual float line_height(const FontKey& font) const = 0;
};

// How a span looks.
struct TextStyle {
    FontKey font;
    Color color = theme::rgb(0, 0, 0);
    std::optional<Color> background;
    bool underline = false;
    bool strike = false;
    bool operator==(const TextStyle&) const = default;
};

// What a span does when the pointer is on it: nothing, or a click sense with an optional hover
// text. The tag is the caller's (a link index, a time).
struct SpanSense {
    std::uint32_t tag = 0;
    std::string hover_text;
    bool operator==(const SpanSense&) const = default;
};

struct Span {
    std::string text;
    TextStyle style;
    std::optional<SpanSense> sense;
    bool operator==(const Span&) const = default;
};

// A piece of one span on one line: the bytes [begin, end) of the span's text, drawn from x.
struct Fragment {
    std::size_t span = 0;
    std::size_t begin = 0, end = 0;
    float x = 0;
    float width = 0;
    std::size_t line = 0;
};

struct Line {
    float y = 0;       // top of the line
    float height = 0;  // the tallest font on it
    float width = 0;   // without white space hanging at its end
    std::size_t first_fragment = 0, fragment_count = 0;
};

struct Layout {
    std::vector<Fragment> fragments;
    std::vector<Line> lines;
    float width = 0;   // the widest line
    float height = 0;  // from the first line's top to the last line's bottom
};

struct LayoutOptions {
    float wrap_width = 1e9f;  // points available; at least one character goes on every line
    float line_spacing = 0;   // between lines
};

// Lays `spans` out. Empty spans take no room; no spans (or only empty ones) give no lines.
Layout layout(std::span<const Span> spans, const LayoutOptions& options, const TextMetrics& metrics);

// The span under point (x, y), relative to the layout's top left: the fragment whose box (its
// width × its line's height) holds the point. None between lines, past a line's end or outside.
std::optional<std::size_t> hit_test(const Layout& layout, float x, float y);

// Fake metrics for tests and benchmarks that need no fonts: every character is `advance_per_em`
// × size wide (a tab, a line feed and other controls 0), lines are `height_per_em` × size high.
class FixedMetrics final : public TextMetrics {
public:
    FixedMetrics(float advance_per_em = 0.5f, float height_per_em = 1.25f)
        : advance_per_em_(advance_per_em), height_per_em_(height_per_em) {}
    float advance(const FontKey& font, char32_t c) const override;
    float line_height(const FontKey& font) const override { return height_per_em_ * font.size; }

private:
    float advance_per_em_, height_per_em_;
};

// Whether a line may break before and after `c` without white space (CJK and Hangul letters).
bool breaks_around(char32_t c);

}  // namespace sorvik::ui::text
