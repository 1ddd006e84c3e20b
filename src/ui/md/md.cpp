/*
 * Turns parsed Markdown blocks into a flat list of positioned texts, fills, outlines and lines,
 * and draws that list in a window. layout_blocks runs a Builder, which walks the blocks in order,
 * moves a Column's cursor down and recurses into list items and quotes. markdown_view keeps the
 * result between frames, while markdown_blocks lays out on each call; both end in draw_layout,
 * which paints what is visible and turns a click into a request. Laying out also counts matches
 * into the shared find state, so a reused layout has to report its count separately.
 */
#include "ui/md/md.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "analysis/answers.hpp"
#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/widgets/view_rect.hpp"

namespace sorvik::ui::md {
namespace {

using markdown::Block;
using theme::Family;
using theme::FontStyle;

// A top-down region as the window's vertical layouts place items: an item moves the cursor by
// its height and the item spacing; a space moves it by its amount; the region reaches down to
// the lowest item or space.
struct Column {
    float x = 0, w = 0, top = 0, cursor = 0, bottom = 0, spacing = kItemSpacing;

    static Column at(float x, float y, float w, float spacing) { return {x, w, y, y, y, spacing}; }
    // Updates `bottom` before the spacing is added, so the gap after the last item is not part of
    // the height: two 20-point items with spacing 6 leave the cursor at 52 and the height at 46.
    void place(float h) {
        bottom = std::max(bottom, cursor + h);
        cursor += h + spacing;
    }
    // Unlike the gap after an item, a space counts towards the height and comes on top of that
    // gap: an item of 20 with spacing 2, then a space of 6, make a height of 28.
    void space(float n) {
        cursor += n;
        bottom = std::max(bottom, cursor);
    }
    float height() const { return bottom - top; }
};

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // Steps by whole characters, so the loop ends only if decode_utf8 reports at least one byte
    // each time.
    for (std::size_t i = 0; i < s.size(); i += base::decode_utf8(s, i).length) ++n;
    return n;
}

// `spans` cut to their first `max_chars` characters with "…" after them; `cut` tells whether
// anything was cut. Spans within the limit are returned as they are (no copy).
const markdown::Spans& capped_spans(const markdown::Spans& spans, std::size_t max_chars, markdown::Spans& room, bool& cut) {
    std::size_t bytes = 0;
    for (const markdown::Span& s : spans) bytes += s.text.size();
    if (bytes <= max_chars) return spans;  // a character takes at least a byte
    std::size_t left = max_chars;
    // From here the result is built in `room`, which the caller must keep as long as the returned
    // reference. A text with more bytes than the limit but no more characters ends up as a full
    // copy, with `cut` untouched.
    room.clear();
    for (const markdown::Span& s : spans) {
        std::size_t end = 0, chars = 0;
        // Counts characters but remembers the byte offset, so the cut falls between characters.
        // With a limit of 5, the spans "abc" and "defg" become "abc" and "de…".
        while (end < s.text.size() && chars < left) {
            end += base::decode_utf8(s.text, end).length;
            ++chars;
        }
        room.push_back(s);
        // When an earlier span used up the limit exactly, `end` is 0 here: a span with text
        // becomes a lone "…", an empty one is copied as it is.
        if (end < s.text.size()) {
            room.back().text.resize(end);
            room.back().text += "\u2026";
            // The flag is set but not cleared, so one MdLayout can collect it over many blocks.
            cut = true;
            return room;
        }
        left -= chars;
    }
    return room;
}

// Appends to the layout it was given. The metrics, the find state and the layout are held by
// reference and must outlive the builder. Each `block` overload starts at the column's cursor and
// leaves the cursor below what it added.
class Builder {
public:
    Builder(bool dark, const text::TextMetrics& metrics, find::FindState& find, MdLayout& out)
        : dark_(dark), p_(theme::palette(dark)), metrics_(metrics), find_(find), out_(out) {}

    void blocks(Column& col, const std::vector<Block>& blocks) {
        // The index starts again at 0 in each nested list of blocks, so a heading that opens a
        // list item or a quote gets no space above it.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::visit([&](const auto& b) { block(col, b, i); }, blocks[i].value);
        }
    }

private:
    void block(Column& col, const markdown::Heading& h, std::size_t i) {
        // The level indexes kHeadingSizes, so it is forced into 1 to 6 first.
        const int level = std::clamp(h.level, 1, 6);
        if (i > 0) col.space(level <= 2 ? 14.0f : 8.0f);
        paragraph(col, h.spans, kHeadingSizes[level - 1], true);
        if (level == 2) {
            // The line is not placed as an item; the space after it makes its room. A 20-point
            // heading text at 0 with spacing 6 puts the line at 27 and the next block at 34.
            const float y = col.cursor + 1;
            out_.items.emplace_back(LineItem{col.x, y, col.x + col.w, y, 1, p_.border});
            col.space(6);
        }
        col.space(2);
    }

    void block(Column& col, const markdown::Paragraph& p, std::size_t) {
        paragraph(col, p.spans, std::nullopt, false);
        col.space(6);
    }

    void block(Column& col, const markdown::List& list, std::size_t) {
        for (std::size_t k = 0; k < list.items.size(); ++k) {
            const markdown::ListItem& item = list.items[k];
            std::string marker;
            Color color = p_.primary;
            // A task mark wins over the number but still uses one up, because numbers come from
            // the item's index: in a list starting at 1 whose second item is a task, the third
            // shows "3.".
            if (item.task == markdown::TaskMark::Open) {
                marker = theme::glyph(theme::icon::kSquare);
                color = p_.weak_text;
            } else if (item.task == markdown::TaskMark::Done) {
                marker = theme::glyph(theme::icon::kCheckSquare);
                color = p_.success;
            } else if (list.ordered) {
                marker = std::to_string(list.start + k) + ".";
                color = p_.weak_text;
            } else {
                marker = "\u2022";
            }
            text::TextStyle style;
            style.font = {Family::Proportional, FontStyle::Regular, find::kBodySize};
            style.color = color;
            TextItem mark{0, 0, {{marker, style, std::nullopt}}, {}};
            mark.layout = text::layout(mark.spans, {}, metrics_);
            // Centres the marker in its box: one 8 points wide starts 5 points in, and one wider
            // than the box sticks out equally on both sides.
            mark.x = col.x + (kMarkerWidth - mark.layout.width) / 2;
            mark.y = col.cursor + (kMarkerHeight - mark.layout.height) / 2;
            out_.items.emplace_back(std::move(mark));

            const float indent = kMarkerWidth + kHorizontalSpacing;
            // The body gets its own column, level with the marker. Each nesting level takes 26
            // points, so the width is held at 0 or more for deep lists in a narrow view.
            Column body = Column::at(col.x + indent, col.cursor, std::max(0.0f, col.w - indent), kListItemSpacing);
            blocks(body, item.blocks);
            // The parent moves by the taller of marker and body, so an empty item still takes a
            // row of 20 points.
            col.place(std::max(kMarkerHeight, body.height()));
        }
        col.space(6);
    }

    void block(Column& col, const markdown::Quote& quote, std::size_t) {
        // Starts 2 points down; the 4 added to the height below leave the same room under the
        // quote.
        Column body = Column::at(col.x + 12, col.cursor + 2, std::max(0.0f, col.w - 16), col.spacing);
        blocks(body, quote.blocks);
        const float h = body.height();
        // The bar is added after the body because it spans the body's height, which is not known
        // earlier.
        out_.items.emplace_back(LineItem{body.x - 8, body.top, body.x - 8, body.top + h, 3, p_.primary_tint});
        col.place(h + 4);
        col.space(6);
    }

    void block(Column& col, const markdown::Code& code, std::size_t) {
        // The background must be painted before the text, but its height is known only once the
        // text is laid out, so an empty fill holds its place in the list. The index is kept
        // because a reference could dangle when the vector grows.
        const std::size_t fill = out_.items.size();
        out_.items.emplace_back(FillItem{});
        text::TextStyle style;
        style.font = {Family::Monospace, FontStyle::Regular, kCodeSize};
        style.color = p_.text;
        std::string text = code.text;
        if (text.size() > kBlockChars) {
            markdown::Spans room;
            const markdown::Spans whole{markdown::Span{.text = std::move(text)}};
            // The capped text is copied out here, before `room` and `whole` go out of scope.
            text = capped_spans(whole, kBlockChars, room, out_.cut).front().text;
        }
        TextItem label{col.x + 10, col.cursor + 10, {{std::move(text), style, std::nullopt}}, {}};
        // Leaves 10 points of padding on each side and keeps the wrapping width positive in a very
        // narrow column. The text is laid out directly, without find highlighting, so matches in
        // it are not counted.
        label.layout = text::layout(label.spans, {std::max(1.0f, col.w - 20), 0}, metrics_);
        const float h = label.layout.height + 20;
        out_.items[fill] = FillItem{{col.x, col.cursor, col.w, h}, p_.card_alt, 8};
        out_.items.emplace_back(std::move(label));
        col.place(h);
        col.space(6);
    }

    void block(Column& col, const markdown::Table& table, std::size_t) {
        const std::vector<float> widths = table_column_widths(table, col.w);
        // There is at least one column width, so `size() - 1` cannot wrap around.
        const float total_w =
            std::accumulate(widths.begin(), widths.end(), 0.0f) + kTableGapX * static_cast<float>(widths.size() - 1);
        float y = col.cursor;
        const auto draw_row = [&](const markdown::Row& cells, std::size_t r) {
            std::optional<std::size_t> stripe;
            // Row 0 is the header, so the stripes fall on the first, third and fifth body rows and
            // so on. The band's place is reserved before the cells, as for a code block's
            // background.
            if (r % 2 == 1) {
                stripe = out_.items.size();
                out_.items.emplace_back(FillItem{});
            }
            float row_h = kTableRowMin, x = col.x;
            // Runs over the columns, not the cells, so a short row leaves its last columns blank.
            // No row has more cells than there are widths, since the widths cover the longest row.
            for (std::size_t c = 0; c < widths.size(); ++c) {
                if (c < cells.size()) {
                    Column cell = Column::at(x, y, widths[c], col.spacing);
                    cell.space(3);
                    paragraph(cell, cells[c], std::nullopt, r == 0);
                    // The space of 3 on top counts into the cell's height: a 30-point text makes
                    // the row 33 high, while a 15-point line leaves it at the minimum of 24.
                    row_h = std::max(row_h, cell.height());
                }
                x += widths[c] + kTableGapX;
            }
            if (stripe) {
                // Reaches half a row gap above and below the row and 2 points past the table on
                // each side.
                const Rect band{col.x - 2, y - kTableGapY / 2, total_w + 4, row_h + kTableGapY};
                out_.items[*stripe] = FillItem{band, p_.card, 0};
            }
            y += row_h + kTableGapY;
        };
        draw_row(table.header, 0);
        const std::size_t rows = std::min(table.rows.size(), kTableRows);
        if (rows < table.rows.size()) out_.cut = true;
        for (std::size_t r = 0; r < rows; ++r) draw_row(table.rows[r], r + 1);
        // Each row moved `y` by its height and a gap, so the gap after the last row is taken off:
        // a header and one row of 24 points each give 60 - 6 = 54.
        const float h = y - kTableGapY - col.cursor;
        out_.items.emplace_back(StrokeItem{{col.x, col.cursor, total_w, h}, 1, p_.border, 8});
        // The column minimum can push a table past the column's width, and the whole view has to
        // claim that room.
        out_.width = std::max(out_.width, col.x + total_w);
        col.place(h);
        col.space(8);
    }

    void block(Column& col, const markdown::Rule&, std::size_t) {
        col.space(4);
        const float y = col.cursor + kSeparatorHeight / 2;
        out_.items.emplace_back(LineItem{col.x, y, col.x + col.w, y, 1, p_.border});
        col.place(kSeparatorHeight);
        col.space(4);
    }

    // A paragraph, heading or table cell: the spans in one wrapping text, 3 points between lines.
    void paragraph(Column& col, const markdown::Spans& whole, std::optional<float> size, bool strong) {
        markdown::Spans room;
        const markdown::Spans& spans = capped_spans(whole, kBlockChars, room, out_.cut);
        // Chosen once from all the shown text, so that a short span is not judged by its own few
        // characters.
        const Family family = theme::family_for_text(markdown::spans_text(spans));
        TextItem item{col.x, col.cursor, {}, {}};
        bool scroll = false;
        // add_span stands before `||` so that it runs for every span; the other way round, the
        // spans after the match would be missing from the text.
        for (const markdown::Span& s : spans) scroll = add_span(item.spans, s, family, size, strong) || scroll;
        item.layout = text::layout(item.spans, {col.w, 3}, metrics_);
        const float h = item.layout.height;
        if (scroll) {
            out_.scroll_to = true;
            // Covers the whole paragraph, not just the match, and is relative to the layout's own
            // origin.
            out_.scroll_rect = Rect{col.x, col.cursor, item.layout.width, h};
        }
        out_.width = std::max(out_.width, col.x + std::min(col.w, item.layout.width));
        out_.items.emplace_back(std::move(item));
        col.place(h);
    }

    // Adds the pieces of one span; true when they hold the current find match asking to be shown.
    bool add_span(std::vector<text::Span>& out, const markdown::Span& s, Family family, std::optional<float> size,
                  bool strong) {
        if (s.code) {
            // Time chips, and web links below, return before find::highlight, so matches in them
            // are neither counted nor painted. Code that does not read as a time goes on to the
            // ordinary styling.
            if (auto seek = timestamp_seek(s.text)) {
                text::TextStyle chip;
                chip.font = {Family::Monospace, FontStyle::Regular, kChipSize};
                chip.color = p_.primary;
                const std::string label =
                    theme::glyph(theme::icon::kPlay) + " " + std::string(base::trim_unicode_space(s.text));
                out.push_back({label, chip, action(SeekAction{*seek}, std::string(i18n::tr("Play from here")))});
                return false;
            }
        }
        // A link with another kind of target goes on to the ordinary styling: it gets the link
        // colour but no action.
        if (s.link && is_web_link(*s.link)) {
            text::TextStyle link;
            link.font = {family, FontStyle::Regular, size.value_or(find::kBodySize)};
            link.color = p_.primary;
            out.push_back({s.text, link, action(LinkAction{*s.link}, *s.link)});
            return false;
        }
        find::HighlightStyle style;
        style.family = family;
        style.size = size;
        style.strong = s.bold || strong;
        style.italics = s.italic;
        style.code = s.code;
        if (s.code) {
            style.color = p_.primary;
            style.background = p_.card_alt;
        } else if (s.link) {
            style.color = p_.primary;
        } else {
            // For the colour, strike wins over italic; a span with both still gets the italic
            // style set above.
            style.color = s.strike ? p_.faint_text : s.italic ? p_.weak_text : p_.text;
        }
        find::Highlighted h = find::highlight(find_, s.text, style, dark_);
        for (text::Span& piece : h.spans) {
            // Find may split one span into several pieces, so the strike is set on each of them.
            piece.style.strike = s.strike;
            out.push_back(std::move(piece));
        }
        return h.scroll_to;
    }

    text::SpanSense action(Action a, std::string hover) {
        out_.actions.push_back(std::move(a));
        // The tag is the index of the action just added. Actions may therefore only be appended:
        // reordering them would send clicks to the wrong target.
        return {static_cast<std::uint32_t>(out_.actions.size() - 1), std::move(hover)};
    }

    bool dark_;
    const theme::Palette& p_;
    const text::TextMetrics& metrics_;
    find::FindState& find_;
    MdLayout& out_;
};

}  // namespace

std::vector<float> table_column_widths(const markdown::Table& table, float width) {
    std::size_t n = table.header.size();
    for (const markdown::Row& row : table.rows) n = std::max(n, row.size());
    // At least one column, with a weight of at least 4, keeps the sum above zero for the division
    // below.
    n = std::max<std::size_t>(n, 1);
    std::vector<float> weights(n, 4.0f);
    const auto weigh = [&](const markdown::Row& row) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const auto chars = static_cast<float>(std::min<std::size_t>(char_count(markdown::spans_text(row[c])), 60));
            weights[c] = std::max(weights[c], chars);
        }
    };
    weigh(table.header);
    for (const markdown::Row& row : table.rows) weigh(row);
    const float sum = std::accumulate(weights.begin(), weights.end(), 0.0f);
    const float room = width - kTableGapX * static_cast<float>(n);
    std::vector<float> widths(n);
    // With a width of 300 and weights of 4 and 12, the room is 276 and the columns get 69 and 207.
    // With a width of 100 they would get 19 and 57; the first is raised to 48, and the table, at
    // 117 with its gap, is wider than the column.
    for (std::size_t c = 0; c < n; ++c) widths[c] = std::max(weights[c] * room / sum, kTableColumnMin);
    return widths;
}

std::optional<double> timestamp_seek(std::string_view code_text) {
    std::string_view t = base::trim_unicode_space(code_text);
    constexpr std::string_view kTriangle = "\u25B6";
    while (t.starts_with(kTriangle)) t.remove_prefix(kTriangle.size());
    // Trimmed a second time because a space may stand between the triangle and the time.
    t = base::trim_unicode_space(t);
    if (t.empty() || t.size() > 9 || t.find(':') == std::string_view::npos) return std::nullopt;
    // Lets only digits and colons reach parse_timestamp, so code such as "a:b" stays ordinary
    // code.
    if (!std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; })) return std::nullopt;
    const auto seconds = analysis::parse_timestamp(t);
    if (!seconds) return std::nullopt;
    // A time of 65 seconds starts at 64, and one of half a second at 0.
    return std::max(*seconds - 1.0, 0.0);
}

std::string timestamp_caption(double seconds) {
    return theme::glyph(theme::icon::kPlay) + " " + analysis::timestamp_text(seconds);
}

// std::max alone would let NaN through, since it returns its first argument when the comparison
// fails; NaN and infinities start at 0 instead.
double timestamp_start(double seconds) { return std::isfinite(seconds) ? std::max(seconds - 1.0, 0.0) : 0.0; }

bool is_web_link(std::string_view target) { return target.starts_with("http"); }

MdLayout layout_blocks(const std::vector<markdown::Block>& blocks, float width, bool dark,
                       const text::TextMetrics& metrics, find::FindState& find) {
    MdLayout out;
    Builder builder(dark, metrics, find, out);
    Column col = Column::at(0, 0, width, kItemSpacing);
    builder.blocks(col, blocks);
    // Read only after all blocks are placed, because the builder leaves the total height to the
    // column.
    out.height = col.height();
    out.width = std::max(out.width, width);
    return out;
}

namespace {

namespace w = widgets;

// Draws `laid` at the cursor as one item `id`: only the items that reach into the view.
void draw_layout(w::Gui& g, const MdLayout& laid, MarkdownRequests& requests, std::string_view id) {
    const w::Vec2 origin = w::cursor(g);
    const w::Response area = w::hotspot(g, id, {laid.width, laid.height}, !laid.actions.empty());
    const auto at = [&](const Rect& r) { return Rect{origin.x + r.x, origin.y + r.y, r.w, r.h}; };
    const std::optional<Rect> view = w::visible_rect(g);
    const auto shown = [&](float x, float y, float width, float height) {
        // Without a visible rectangle everything is drawn. The edges count as inside, and a
        // horizontal line passes a height of 0.
        if (!view) return true;
        const float top = origin.y + y, left = origin.x + x;
        return top <= view->bottom() && top + height >= view->y && left <= view->right() && left + width >= view->x;
    };
    std::optional<std::uint32_t> pointed;  // the action under the pointer
    for (const Item& item : laid.items) {
        if (const auto* t = std::get_if<TextItem>(&item)) {
            if (!shown(t->x, t->y, t->layout.width, t->layout.height)) continue;
            const auto hit = w::draw_text_layout(g, {origin.x + t->x, origin.y + t->y}, t->spans, t->layout, area.hovered);
            // Only notes the tag; acting on it waits until the loop is done, so at most one action
            // is taken per draw.
            if (hit && t->spans[*hit].sense) pointed = t->spans[*hit].sense->tag;
        } else if (const auto* f = std::get_if<FillItem>(&item)) {
            if (shown(f->rect.x, f->rect.y, f->rect.w, f->rect.h)) w::fill_rect(g, at(f->rect), f->color, f->radius);
        } else if (const auto* s = std::get_if<StrokeItem>(&item)) {
            if (shown(s->rect.x, s->rect.y, s->rect.w, s->rect.h))
                w::stroke_rect(g, at(s->rect), s->color, s->width, s->radius);
        } else if (const auto* l = std::get_if<LineItem>(&item)) {
            // The ends may come in either order, so the top left corner and positive extents are
            // worked out for the test.
            if (shown(std::min(l->x0, l->x1), std::min(l->y0, l->y1), std::abs(l->x1 - l->x0), std::abs(l->y1 - l->y0)))
                w::line(g, {origin.x + l->x0, origin.y + l->y0}, {origin.x + l->x1, origin.y + l->y1}, l->color, l->width);
        }
    }
    // `area` covers the whole layout, so a click counts only when the pointer is also over a span
    // with an action.
    if (pointed) {
        w::pointer_hand(g);
        const Action& action = laid.actions[*pointed];
        if (const auto* seek = std::get_if<SeekAction>(&action)) {
            w::hover_text(g, i18n::tr("Play from here"));
            if (area.clicked) requests.seek = seek->seconds;
        } else if (const auto* link = std::get_if<LinkAction>(&action)) {
            w::hover_text(g, link->url);
            if (area.clicked) requests.open_link = link->url;
        }
    }
    // Asks again on each draw of a layout that has this rectangle, so such a layout must not be
    // reused as it is.
    if (laid.scroll_rect) w::scroll_to(g, at(*laid.scroll_rect));
}

// A text's layout as the last frame made it, and what it was made for.
struct KeptLayout {
    // An own copy, since the caller passes only a view. Empty means that the layout must not be
    // reused.
    std::string source;
    float width = 0;
    bool dark = false;
    std::uint64_t fonts = 0;
    std::u32string query;
    // Both belong to the key: the same text is laid out again when the current match changes or
    // when a different number of matches was counted before it.
    std::uint64_t current = 0, counted_before = 0;
    std::uint64_t matches = 0;  // counted into the find state by the layout
    MdLayout layout;
    std::uint64_t used = 0;     // the frame that drew it last
};

// Per window thread, by id; a text not drawn for a while is forgotten.
std::map<std::string, KeptLayout, std::less<>>& kept_layouts() {
    // Each thread has its own map, so no lock is needed. std::less<> allows a lookup by
    // string_view without building a string.
    thread_local std::map<std::string, KeptLayout, std::less<>> kept;
    return kept;
}
// An entry last drawn in frame 100 is still kept in frame 700 and dropped by a markdown_view call
// from frame 701 on.
constexpr std::uint64_t kKeptFrames = 600;

}  // namespace

std::string_view shown_part(std::string_view text) {
    if (text.size() <= kShownBytes) return text;
    std::string_view head = text.substr(0, kShownBytes);
    // The line break itself is left out. One at position 0 is not used, since nothing would be
    // left to show.
    if (const std::size_t line_end = head.rfind('\n'); line_end != std::string_view::npos && line_end > 0)
        return head.substr(0, line_end);
    // No line break: back to the start of a character.
    std::size_t end = head.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Reading `text[end]` above stays in range because the text is longer than `head`. A
    // three-byte character starting at byte 499,999 is left out whole.
    return text.substr(0, end);
}

void markdown_blocks(widgets::Gui& g, const std::vector<markdown::Block>& blocks, MarkdownRequests& requests,
                     std::string_view id) {
    const float width = std::max(1.0f, w::available_width(g));
    // Laid out anew on each call, matches counted along the way; nothing is kept between frames
    // here.
    const MdLayout laid = layout_blocks(blocks, width, g.dark(), w::text_metrics(g), find::find_state());
    draw_layout(g, laid, requests, id);
}

MarkdownRequests markdown_view(widgets::Gui& g, std::string_view markdown_text, std::string_view id) {
    MarkdownRequests requests;
    const std::string_view source = shown_part(markdown_text);
    const float width = std::max(1.0f, w::available_width(g));
    find::FindState& find = find::find_state();
    auto& kept = kept_layouts();
    std::erase_if(kept, [&](const auto& entry) { return entry.second.used + kKeptFrames < g.frame_number(); });
    auto it = kept.find(id);
    // Texts drawn in the same frame need different ids, or each would replace the other's entry
    // and be laid out again every time.
    if (it == kept.end()) it = kept.emplace(std::string(id), KeptLayout{}).first;
    KeptLayout& k = it->second;
    // A find step that asks to be shown lays out again: the layout says where the match is.
    const bool same = !k.source.empty() && k.width == width && k.dark == g.dark() && k.fonts == g.fonts_generation() &&
                      k.query == find.query && k.current == find.current && k.counted_before == find.counted &&
                      !find.scroll && k.source == source;
    if (same) {
        // No highlighting runs on this path, so the matches counted when the layout was made are
        // reported here.
        find::count_cached(find, k.matches);
    } else {
        k.source = std::string(source);
        k.width = width;
        k.dark = g.dark();
        k.fonts = g.fonts_generation();
        k.query = find.query;
        k.current = find.current;
        // Must be read before layout_blocks, which adds this text's matches to the find state: 3
        // before and 8 after mean 5 in this text.
        k.counted_before = find.counted;
        k.layout = layout_blocks(markdown::parse_blocks(source), width, g.dark(), w::text_metrics(g), find);
        k.matches = find.counted - k.counted_before;
        // The scroll is done once; the kept layout must not ask again.
        if (k.layout.scroll_to) k.source.clear();
    }
    // Refreshed whether the layout was reused or not, which keeps a text that is still drawn from
    // being dropped.
    k.used = g.frame_number();
    draw_layout(g, k.layout, requests, id);
    // Either limit brings up the note: a block or table cut during layout, or a text shortened
    // before parsing.
    if (k.layout.cut || source.size() < markdown_text.size()) {
        w::label(g, i18n::tr("This text is too long to show whole: only its start is shown here. The stored file is complete."),
                 {.color = theme::palette(g.dark()).faint_text, .wrap = true});
    }
    return requests;
}

}  // namespace sorvik::ui::md
