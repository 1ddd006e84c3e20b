/*
 * Turns styled spans into positioned fragments and lines, and finds the span under a point. The
 * spans are first cut into words, white space and line feeds with their widths; layout then walks
 * these atoms in text order, gathers glued words into units and decides where a line ends.
 * LineBuilder receives the pieces, keeps the pen position and writes into the Layout it was given.
 * Its end() has to come last, since only there are the overall width and height computed. Hit
 * testing needs nothing but the finished Layout.
 */
#include "ui/text/rich_text.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace sorvik::ui::text {
namespace {

enum class AtomKind : std::uint8_t { Word, Space, Newline };

// The smallest pieces the line breaker moves: a run of word characters, a run of white space,
// one line feed, or one CJK letter (a word on its own).
struct Atom {
    // Byte offsets into the text of this one span. An atom never crosses spans, because the next
    // span may have another font.
    std::size_t span = 0, begin = 0, end = 0;
    float width = 0;
    AtomKind kind = AtomKind::Word;
    // False only on a word that directly follows a word of an earlier span: "foo" in bold and then
    // "bar" in plain give two atoms, the second glued, and layout moves both as one unit.
    bool break_before = true;
};

bool is_space(char32_t c) { return c != '\n' && base::is_unicode_space(c); }

std::vector<Atom> atoms_of(std::span<const Span> spans, const TextMetrics& metrics) {
    std::vector<Atom> atoms;
    bool glue_next = false;  // the previous atom was a word that the next word may not leave
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::string_view text = spans[s].text;
        const FontKey& font = spans[s].style.font;
        for (std::size_t i = 0; i < text.size();) {
            const base::Utf8Char c = base::decode_utf8(text, i);
            const std::size_t next = i + c.length;
            const float w = c.code == '\n' ? 0.0f : metrics.advance(font, c.code);
            if (c.code == '\n') {
                atoms.push_back({s, i, next, 0, AtomKind::Newline, true});
                glue_next = false;
            } else if (is_space(c.code)) {
                // White space is joined only within its span; at a span border a new atom starts,
                // so its width stays with the font it was measured in.
                if (!atoms.empty() && atoms.back().kind == AtomKind::Space && atoms.back().span == s) {
                    atoms.back().end = next;
                    atoms.back().width += w;
                } else {
                    atoms.push_back({s, i, next, w, AtomKind::Space, true});
                }
                glue_next = false;
            } else if (breaks_around(c.code)) {
                // Clearing the glue lets the next word break away as well: "日本go" becomes three
                // atoms, with a break allowed before each.
                atoms.push_back({s, i, next, w, AtomKind::Word, true});
                glue_next = false;
            } else if (glue_next && atoms.back().span == s) {
                // There is an atom to extend here: glue_next is set only when a word has just been
                // pushed.
                atoms.back().end = next;
                atoms.back().width += w;
            } else {
                atoms.push_back({s, i, next, w, AtomKind::Word, !glue_next});
                glue_next = true;
            }
            i = next;
        }
    }
    return atoms;
}

class LineBuilder {
public:
    LineBuilder(std::span<const Span> spans, const LayoutOptions& options, const TextMetrics& metrics, Layout& out)
        : spans_(spans), options_(options), metrics_(metrics), out_(out) {}

    bool has_content() const { return has_content_; }
    float x() const { return x_; }
    bool wrapped_start() const { return wrapped_ && !has_content_; }

    // Adds a piece at the pen position. White space comes with `content` false: it moves x_ but
    // not line.width, which is how hanging space stays out of the width. With letters and spaces 7
    // points wide, "ab " leaves x_ at 21 and line.width at 14.
    void place(std::size_t span, std::size_t begin, std::size_t end, float width, bool content) {
        open_line();
        Line& line = out_.lines.back();
        line.height = std::max(line.height, metrics_.line_height(spans_[span].style.font));
        // Only a fragment of the current line may grow. Right after a wrap the last fragment
        // belongs to the line above, even when its bytes touch the new piece.
        Fragment* last = line.fragment_count ? &out_.fragments.back() : nullptr;
        if (last && last->span == span && last->end == begin) {
            last->end = end;
            last->width += width;
        } else {
            out_.fragments.push_back({span, begin, end, x_, width, out_.lines.size() - 1});
            ++line.fragment_count;
        }
        x_ += width;
        if (content) {
            has_content_ = true;
            line.width = x_;
        }
    }

    // Ends the current line; `wrapped` when the next one continues the same paragraph.
    void finish(bool wrapped, std::optional<std::size_t> newline_span = std::nullopt) {
        // For the second of two line feeds in a row no line is open yet; opening one gives the
        // blank line its place and height.
        open_line();
        if (newline_span) {
            Line& line = out_.lines.back();
            line.height = std::max(line.height, metrics_.line_height(spans_[*newline_span].style.font));
        }
        close_line();
        wrapped_ = wrapped;
        // Has to follow close_line, which clears this mark. Set any earlier it would be lost, and
        // "a\n" would come out as one line instead of two.
        pending_empty_line_ = newline_span;
    }

    void end() {
        if (line_open_) close_line();
        else if (pending_empty_line_) {  // a text ending in a line feed ends with an empty line
            open_line();
            out_.lines.back().height = metrics_.line_height(spans_[*pending_empty_line_].style.font);
            close_line();
        }
        float bottom = 0;
        for (const Line& l : out_.lines) {
            out_.width = std::max(out_.width, l.width);
            bottom = l.y + l.height;
        }
        out_.height = bottom;
    }

private:
    // Lines open only when something is placed or finished, so a text without atoms gets no lines.
    void open_line() {
        if (line_open_) return;
        Line line;
        line.y = next_y_;
        line.first_fragment = out_.fragments.size();
        out_.lines.push_back(line);
        line_open_ = true;
        x_ = 0;
        has_content_ = false;
    }
    void close_line() {
        // The next top is known only now, as a taller font placed late on the line can still raise
        // its height.
        next_y_ = out_.lines.back().y + out_.lines.back().height + options_.line_spacing;
        line_open_ = false;
        has_content_ = false;
        x_ = 0;
        pending_empty_line_.reset();
    }

    std::span<const Span> spans_;
    const LayoutOptions& options_;
    const TextMetrics& metrics_;
    Layout& out_;
    bool line_open_ = false, has_content_ = false, wrapped_ = false;
    std::optional<std::size_t> pending_empty_line_;
    float x_ = 0, next_y_ = 0;
};

}  // namespace

// The splitter tests for white space before it asks this, so a character that both accept counts
// as white space.
bool breaks_around(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

float FixedMetrics::advance(const FontKey& font, char32_t c) const {
    if (c < 0x20) return 0.0f;
    return advance_per_em_ * font.size;
}

Layout layout(std::span<const Span> spans, const LayoutOptions& options, const TextMetrics& metrics) {
    Layout out;
    const std::vector<Atom> atoms = atoms_of(spans, metrics);
    LineBuilder lines(spans, options, metrics, out);
    const float wrap = options.wrap_width;
    for (std::size_t i = 0; i < atoms.size();) {
        const Atom& a = atoms[i];
        if (a.kind == AtomKind::Newline) {
            lines.finish(false, a.span);
            ++i;
            continue;
        }
        if (a.kind == AtomKind::Space) {
            if (!lines.wrapped_start()) lines.place(a.span, a.begin, a.end, a.width, false);
            ++i;
            continue;
        }
        // A unit: this word and the words glued to it (across spans).
        std::size_t j = i + 1;
        float unit_width = a.width;
        while (j < atoms.size() && atoms[j].kind == AtomKind::Word && !atoms[j].break_before) {
            unit_width += atoms[j].width;
            ++j;
        }
        // x() already includes the white space before the word, which therefore stays on the upper
        // line. At a wrap width of 50 with 7-point characters, "abcd efg" stands at 35 after the
        // space; 35 + 21 is 56, so "efg" goes down and the first line is 28 wide.
        if (lines.has_content() && lines.x() + unit_width > wrap) lines.finish(true);
        if (!lines.has_content() && lines.x() + unit_width > wrap) {
            // Too wide for any line: cut it between characters.
            for (std::size_t k = i; k < j; ++k) {
                const Atom& w = atoms[k];
                const std::string_view text = spans[w.span].text;
                const FontKey& font = spans[w.span].style.font;
                for (std::size_t b = w.begin; b < w.end;) {
                    // An atom keeps only the sum of its advances, so each character is measured
                    // again to find the cut.
                    const base::Utf8Char c = base::decode_utf8(text, b);
                    const float cw = metrics.advance(font, c.code);
                    // The content test puts at least one character on each line, even if that
                    // character alone is wider than the wrap width.
                    if (lines.has_content() && lines.x() + cw > wrap) lines.finish(true);
                    lines.place(w.span, b, b + c.length, cw, true);
                    b += c.length;
                }
            }
        } else {
            for (std::size_t k = i; k < j; ++k) lines.place(atoms[k].span, atoms[k].begin, atoms[k].end, atoms[k].width, true);
        }
        i = j;
    }
    lines.end();
    return out;
}

// Boxes include their top and left edges but not their bottom and right ones, so where two lines
// touch, the shared edge belongs to the lower line.
std::optional<std::size_t> hit_test(const Layout& layout, float x, float y) {
    for (const Line& line : layout.lines) {
        if (y < line.y || y >= line.y + line.height) continue;
        for (std::size_t f = line.first_fragment; f < line.first_fragment + line.fragment_count; ++f) {
            const Fragment& frag = layout.fragments[f];
            if (x >= frag.x && x < frag.x + frag.width) return frag.span;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sorvik::ui::text
