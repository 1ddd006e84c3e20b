// The frame log: what the widget layer drew in one frame, in drawing order. Tests read it to
// check layout, colours and texts, and to find the widget to click; the shell writes it to a file
// for the tests of the real program when SORVIK_UI_FRAME_LOG names one.
//
// Thread-safety: a log belongs to the thread drawing the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/geometry.hpp"

namespace sorvik::ui::widgets {

enum class Kind : std::uint8_t {
    Panel,        // a side or central panel (colour: its fill)
    Area,         // a floating area
    Frame,        // a framed group (colour: its fill; `border` its border)
    Label,        // colour: the text colour
    Button,       // colour: the text colour
    Checkbox,
    Selectable,
    TextInput,
    ProgressBar,
    Image,
    Separator,
    Fill,         // a filled rectangle
    Circle,       // a filled circle (rect: its bounding box)
    Tooltip,      // hover text shown this frame (text)
    Text,         // one span of a rich text (colour: its text colour; `background` its background)
    Stroke,       // a rectangle's outline (colour: the line's)
    Line,         // a straight line (rect: from its start to its end, either side may be 0 wide)
    Hotspot,      // ground that senses the pointer, drawn on by a widget of our own
    Switch,       // a toggle switch (colour: its track; checked: its flag)
    Spinner,      // a busy indicator (colour: its arc)
    Menu,         // an open context menu or submenu (text: its id)
    Radio,        // a radio button (checked: selected)
    Section,      // a collapsing section's header (checked: open)
    Dialog,       // a modal dialog (rect: its window; `background`: the cover over the rest)
};

std::string_view kind_name(Kind kind);

struct Item {
    Kind kind = Kind::Label;
    std::string id;       // the toolkit id the caller gave; the text when it gave none
    std::string text;     // what the widget shows
    Rect rect;            // where it was drawn (window coordinates, points)
    Color color;          // main colour (see Kind)
    std::optional<Color> border;
    float size = 0;       // text size asked for, points (0: body size)
    bool enabled = true;
    bool hovered = false;
    bool clicked = false; // clicked (or changed) in this frame
    bool checked = false; // check boxes and selected rows
    std::string scope;    // the innermost panel, area or frame id it lies in ("" at the top)
    std::optional<Color> background;  // text spans: their background; buttons: their fill
    std::string font;     // texts: the font family ("proportional", "monospace", "cjk", "hangul")
    bool strong = false;  // texts: drawn bold
    float rounding = 0;   // frames and shapes: corner radius
    float width = 0;      // strokes and lines: the line width
    std::string hint;     // text fields: the hint shown while they are empty
    float hint_width = 0; // text fields showing their hint: from the field's left edge to its end
};

class FrameLog {
public:
    void clear() { items_.clear(); }
    void add(Item item) { items_.push_back(std::move(item)); }
    const std::vector<Item>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

    // The first item showing exactly `text` (of `kind`, when given), or null.
    const Item* find(std::string_view text, std::optional<Kind> kind = std::nullopt) const;
    // The first item whose id is `id`, or null.
    const Item* find_id(std::string_view id) const;
    // Every item of `kind`, in drawing order; with `scope`, only those directly in that scope.
    std::vector<const Item*> all(Kind kind, std::optional<std::string_view> scope = std::nullopt) const;
    // Every item directly inside scope `scope`, in drawing order.
    std::vector<const Item*> in_scope(std::string_view scope) const;

    // One line per item, for failure messages: kind, id, text, rect, colour, flags.
    std::string dump() const;
    // The log as a JSON array of objects with the fields of Item (rect as [x, y, w, h], colours as
    // [r, g, b, a]).
    std::string to_json() const;

private:
    std::vector<Item> items_;
};

}  // namespace sorvik::ui::widgets
