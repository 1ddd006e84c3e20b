// The Markdown view's layout: the blocks the Markdown parser delivers, placed in a column of a
// given width as a display list of texts, fills, strokes and lines, with the look of the theme
// (headings, lists with markers, quotes with their bar, code blocks, tables with weighted column
// widths and striped rows, rules). Inline code that reads as a time becomes a play chip, a web
// link a clickable span; every other span goes through find highlighting, so the match count
// follows the drawing order. The window draws the list and turns a click on a chip into a play
// request; layout itself draws nothing, so it is tested with fake metrics and its height can be
// cached by the caller.
//
// Spacing follows the window's vertical layouts: every placed item is followed by the layout's
// item spacing (6 points, 2 inside list items), and the spaces the blocks ask for come on top.
//
// Thread-safety: the layout is pure, apart from the find state it is given (the window thread's);
// the drawing functions run on the window thread inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown/markdown.hpp"
#include "ui/find/find.hpp"
#include "ui/text/rich_text.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::md {

using theme::Color;
using theme::Rect;

// A laid-out rich text at (x, y).
struct TextItem {
    float x = 0, y = 0;
    std::vector<text::Span> spans;
    text::Layout layout;
};
// A filled rounded rectangle.
struct FillItem {
    Rect rect;
    Color color;
    float radius = 0;
};
// A rounded rectangle's outline.
struct StrokeItem {
    Rect rect;
    float width = 1;
    Color color;
    float radius = 0;
};
// A straight line.
struct LineItem {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width = 1;
    Color color;
};
using Item = std::variant<TextItem, FillItem, StrokeItem, LineItem>;

// What a click on an interactive span does; a span's sense tag is its index in `actions`.
struct SeekAction {
    double seconds = 0;  // where playback starts: the time minus 1 second, not below 0
};
struct LinkAction {
    std::string url;
};
using Action = std::variant<SeekAction, LinkAction>;

struct MdLayout {
    std::vector<Item> items;  // in drawing order
    std::vector<Action> actions;
    float width = 0;   // the widest item (a table may be wider than the column)
    float height = 0;
    bool scroll_to = false;  // the current find match lies in this text and asked to be shown
    std::optional<Rect> scroll_rect;  // then: the paragraph that holds it
    bool cut = false;  // a block was longer than kBlockChars (or a table than kTableRows) and was cut
};

// How much of a stored answer the view lays out. An AI may answer with megabytes in one
// paragraph; the view shows the first kBlockChars characters of a paragraph, heading, cell or
// code block with "…" after them, the first kTableRows rows of a table, and of a whole text its
// first kShownBytes bytes (up to a line's end), with a note under it. The stored text is never
// changed; find counts what is shown.
inline constexpr std::size_t kBlockChars = 20'000;
inline constexpr std::size_t kTableRows = 1'000;
inline constexpr std::size_t kShownBytes = 500'000;
// The start of `text` that the view shows: all of it, or its first kShownBytes bytes cut after
// the last line break in them (or, on a single line, at a character boundary).
std::string_view shown_part(std::string_view text);

// Sizes of the view.
inline constexpr float kItemSpacing = 6.0f;
inline constexpr float kListItemSpacing = 2.0f;
inline constexpr float kHeadingSizes[] = {23.0f, 18.5f, 16.0f, 15.0f, 15.0f, 15.0f};
inline constexpr float kMarkerWidth = 18.0f, kMarkerHeight = 20.0f;
inline constexpr float kHorizontalSpacing = 8.0f;  // between a list marker and its item
inline constexpr float kCodeSize = 12.5f, kChipSize = 12.0f;
inline constexpr float kTableGapX = 12.0f, kTableGapY = 6.0f, kTableRowMin = 24.0f, kTableColumnMin = 48.0f;
inline constexpr float kSeparatorHeight = 6.0f;

// Lays out `blocks` in a column `width` points wide starting at (0, 0). `dark` picks the
// palette's shades; `find` counts and paints matches.
MdLayout layout_blocks(const std::vector<markdown::Block>& blocks, float width, bool dark,
                       const text::TextMetrics& metrics, find::FindState& find);

// What the view asks of its caller after drawing: where to start playing (a time stamp chip was
// clicked, seconds, already one second early) and which web link to open.
struct MarkdownRequests {
    std::optional<double> seek;
    std::optional<std::string> open_link;
};

// Parses the shown part of `markdown_text` (markdown::parse_blocks) and draws it as
// markdown_blocks does, with the note "This text is too long…" under it when it was cut. The
// blocks and their layout are kept between frames under `id` while the text, the width, the
// look, the fonts and the find state before it stay the same, and only the items in the view are
// drawn: a long text costs a frame no more than a short one.
MarkdownRequests markdown_view(widgets::Gui& g, std::string_view markdown_text, std::string_view id = "md");

// Draws `blocks` at the cursor, as wide as the available width, as one item `id`: the layout of
// layout_blocks in the window's fonts, with this thread's find state. A pointer on a chip or a
// web link shows its hover text and the pointing hand; a click writes the request.
void markdown_blocks(widgets::Gui& g, const std::vector<markdown::Block>& blocks, MarkdownRequests& requests,
                     std::string_view id = "md");

// The column widths of a table in a column `width` wide: weights from the cells' character
// counts (at least 4, at most 60 per cell), each at least 48 points.
std::vector<float> table_column_widths(const markdown::Table& table, float width);

// The play time of an inline code span's text, when it reads as a time stamp (at most 9 bytes
// of digits and ":" after trimming and removing leading "▶"), already 1 second early and not
// below 0.
std::optional<double> timestamp_seek(std::string_view code_text);

// The caption of a time stamp button: the play icon, a space and mm:ss (hh:mm:ss from one hour
// on) of the whole seconds, negative times counting as 0.
std::string timestamp_caption(double seconds);
// Where a click on a time stamp button starts playing: one second early, not below 0.
double timestamp_start(double seconds);

// Whether a link target opens in the browser (it starts with "http", letter case as written).
bool is_web_link(std::string_view target);

}  // namespace sorvik::ui::md
