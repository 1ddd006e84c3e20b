/*
 * Builds the program's shared widgets, such as chips, buttons, switches, setting rows and
 * navigation entries, from the widget layer's basic calls. The ones drawn by hand follow one path:
 * quiet_hotspot reserves the space and reads the pointer without logging, a shape is worked out
 * from the resulting rectangle and hover state, and the parts are then drawn over it. The switch
 * and the navigation entry also log one item of their own in the hotspot's place. ime_composing
 * stands apart and answers from a record kept per frame.
 */
#include "ui/widgets/shared.hpp"

#include <algorithm>
#include <string>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::widgets {

namespace {

using theme::Family;
using theme::FontKey;
using theme::FontStyle;

constexpr Color kWhite = rgb(255, 255, 255);
constexpr Color kBlack = rgb(0, 0, 0);

std::string id_or(std::string_view id, std::string_view fallback) { return std::string(id.empty() ? fallback : id); }

// A hot spot whose own log entry would only repeat the widget's.
Response quiet_hotspot(Gui& g, std::string_view id, Vec2 size, bool clickable) {
    FrameLog* log = g.log();
    g.attach_log(nullptr);
    const Response r = hotspot(g, id, size, clickable);
    // Puts back whatever log was attached before, null included, so the drawing that follows is
    // logged as usual.
    g.attach_log(log);
    return r;
}

text::Span plain_span(std::string_view text, const FontKey& key, Color color) {
    text::Span span;
    // The span holds its own copy, so the view passed in need not outlive it.
    span.text = std::string(text);
    span.style.font = key;
    span.style.color = color;
    return span;
}

// One line of text with no item of its own, vertically centred on `centre_y`; its left edge at
// `x`, or its middle at `x` when `centred`.
void text_on_line(Gui& g, std::string_view text, const FontKey& key, Color color, float x, float centre_y,
                  bool centred) {
    const text::Span span = plain_span(text, key, color);
    const text::Layout laid = text::layout({&span, 1}, {}, text_metrics(g));
    // A centred text 40 wide at x 100 starts at 80; with centre_y 50 and a height of 16 its top is
    // at 42.
    const Vec2 origin{centred ? x - laid.width / 2 : x, centre_y - laid.height / 2};
    draw_text_layout(g, origin, {&span, 1}, laid, false);
}

// A text wrapped at the available width with every line centred, as one item.
Response centred_text(Gui& g, std::string_view text, const FontKey& key, Color color, std::string_view id) {
    // At least 1, so that a used-up area does not hand the layout a zero or negative width.
    const float width = std::max(1.0f, available_width(g));
    const text::Span span = plain_span(text, key, color);
    text::Layout laid = text::layout({&span, 1}, {width, 0}, text_metrics(g));
    for (const text::Line& l : laid.lines) {
        // In a width of 300 a line of 100 moves right by 100. A line wider than the area would get
        // a negative shift, so it stays at the left edge.
        const float shift = std::max(0.0f, (width - l.width) / 2);
        for (std::size_t f = l.first_fragment; f < l.first_fragment + l.fragment_count; ++f) laid.fragments[f].x += shift;
    }
    // Read before the hotspot takes its space and moves the cursor on.
    const Vec2 origin = cursor(g);
    // A text that yields no lines still takes one font size of height.
    const Response r = quiet_hotspot(g, id, {width, laid.lines.empty() ? key.size : laid.height}, false);
    draw_text_layout(g, origin, {&span, 1}, laid, r.hovered);
    return r;
}

// The smallest rectangle around both, any gap included: {0, 0, 10, 10} and {20, 5, 10, 10} give
// {0, 0, 30, 15}.
Rect union_of(const Rect& a, const Rect& b) {
    const float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

}  // namespace

Response weak_label(Gui& g, std::string_view text) {
    return label(g, text, {.color = theme::palette(g.dark()).weak_text, .wrap = true});
}

// Without an id the text serves as one, so two chips with equal texts need ids of their own to be
// told apart.
Response status_chip(Gui& g, std::string_view text, Color text_color, Color fill, std::string_view id) {
    return framed(g, {.id = id_or(id, text), .fill = fill, .rounding = 20, .padding = {8, 2}}, [&] {
        label(g, text, {.color = text_color, .strong = true, .family = script_family(text)});
    });
}

Response icon_button(Gui& g, std::string_view glyph, std::string_view text, ButtonStyle style) {
    // Raises only a smaller height: 0 becomes 28, 40 stays 40.
    style.min_size.y = std::max(style.min_size.y, 28.0f);
    return button(g, theme::icon_label(glyph, text), style);
}

Response large_button(Gui& g, std::string_view label_text, std::string_view hover, std::string_view id) {
    return button(g, label_text,
                  {.id = std::string(id), .min_size = {28, 28}, .text_size = 16, .hint = std::string(hover)});
}

// The label is white in both themes; only the fill follows the palette. primary_button does the
// same.
Response danger_button(Gui& g, std::string_view glyph, std::string_view label_text, std::string_view id) {
    const theme::Palette& p = theme::palette(g.dark());
    return button(g, theme::icon_label(glyph, label_text),
                  {.id = std::string(id), .min_size = {0, 28}, .text_color = kWhite, .fill = p.danger});
}

Response primary_button(Gui& g, std::string_view glyph, std::string_view label_text, std::string_view id) {
    const theme::Palette& p = theme::palette(g.dark());
    return button(g, theme::icon_label(glyph, label_text),
                  {.id = std::string(id), .min_size = {0, 30}, .text_color = kWhite, .fill = p.primary, .rounding = 8});
}

Response toggle_switch(Gui& g, bool& flag, std::string_view id) {
    return toggle_switch(g, flag, id, {theme::kSwitchWidth, theme::kSwitchHeight}, 0);
}

namespace {

// In a row the labels beside a switch sit on the middle of an interactive widget's height: the
// switch takes that height and stands on its middle too, unless `top` keeps it at the row's top
// (beside a label column that is not aligned to a widget's height).
Response switch_in(Gui& g, bool& flag, std::string_view id, Vec2 size, float knob_radius, bool top) {
    const bool dark = g.dark();
    // Outside a row, or with `top`, the hotspot is just as high as the switch; otherwise it is at
    // least kBodySize + 14, which for a body size of 14 would be 28.
    const float height = top || g.rows().empty() ? size.y : std::max(size.y, kBodySize + 14);
    Response r = quiet_hotspot(g, id, {size.x, height}, true);
    if (r.clicked) {
        // Flipped before the animation and the shape are worked out, so this very frame moves
        // towards the new state and logs the new flag. Callers learn of the flip through
        // r.changed.
        flag = !flag;
        r.changed = true;
    }
    const float t = animate_bool(g, id, flag);
    // Centres the track in the hotspot: a switch 18 high in a hotspot of 28 starts 5 below its
    // top.
    const Rect track{r.rect.x, r.rect.y + (r.rect.h - size.y) / 2, size.x, size.y};
    const theme::SwitchShape shape = theme::switch_shape(track, flag, t, r.hovered, dark, knob_radius);
    // The entry carries the shape's track, not the hotspot, which may be taller. It alone has the
    // plain id; the drawn parts get "/track" and "/knob" appended, so a lookup by id finds the
    // switch.
    log_item(g, Item{.kind = Kind::Switch, .id = std::string(id), .rect = shape.track, .color = shape.track_color,
                     .hovered = r.hovered, .clicked = r.clicked, .checked = flag, .rounding = shape.track_radius});
    const std::string name(id);
    fill_rect(g, shape.track, shape.track_color, shape.track_radius, name + "/track");
    fill_circle(g, {shape.knob_x, shape.knob_y}, shape.knob_radius, shape.knob_color, name + "/knob");
    return r;
}

}  // namespace

Response toggle_switch(Gui& g, bool& flag, std::string_view id, Vec2 size, float knob_radius) {
    return switch_in(g, flag, id, size, knob_radius, false);
}

bool setting_row(Gui& g, std::string_view title, bool& flag, std::string_view id) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string key = id_or(id, title);
    // Something already stands above in this area, so a dividing line is drawn first. The line
    // lies 4 down and the space is 12, which leaves the same 8 below the line that a first row
    // gets below the area's top.
    if (area_used_height(g) > 1) {
        const Vec2 at = cursor(g);
        line(g, {at.x, at.y + 4}, {at.x + available_width(g), at.y + 4}, p.border, 1, key + "/line");
        add_space(g, 12);
    } else {
        add_space(g, 8);
    }
    // Asked after the spacing and before the title, from the width the row really has; it decides
    // between the switch under the title and the switch beside it.
    const theme::SettingRowForm form = theme::setting_row_form(available_width(g));
    bool flipped = false;
    if (form.stacked) {
        row_label(g, title, std::nullopt, p.text, p.weak_text);
        add_space(g, 4);
        // The switch in a row as high as an interactive widget, centred in it.
        constexpr float kRowHeight = 28;
        // With a switch 18 high the inset is 5, and 5 + 18 + 5 fills the 28.
        const float inset = (kRowHeight - theme::kSwitchHeight) / 2;
        add_space(g, inset);
        flipped = toggle_switch(g, flag, key).changed;
        add_space(g, inset);
    } else {
        horizontal(
            g,
            [&] {
                // The title wraps inside a column of set width, so a long one grows downwards
                // instead of pushing the switch aside.
                framed(g, {.id = key + "/label", .content_width = form.label_width},
                       [&] { row_label(g, title, std::nullopt, p.text, p.weak_text); });
                space(g, 16);
                // Passes `top` as true, which toggle_switch cannot do, so the switch stays level
                // with the first line of a title that wraps.
                flipped = switch_in(g, flag, key, {theme::kSwitchWidth, theme::kSwitchHeight}, 0, true).changed;
            },
            0);
    }
    add_space(g, 8);
    return flipped;
}

// The hotspot is 4 wider than the dot: a diameter of 10 gives a side of 14, with 2 free on each
// side. Drawing at the hotspot's centre keeps the dot in the middle when a row makes it taller.
Response color_dot(Gui& g, Color color, float diameter, std::string_view id) {
    // In a row the labels beside it sit on the middle of an interactive widget's height: so does
    // the dot.
    const float side = diameter + 4;
    const float height = g.rows().empty() ? side : std::max(side, kBodySize + 14);
    const Response r = quiet_hotspot(g, id_or(id, "dot"), {side, height}, false);
    fill_circle(g, r.rect.centre(), diameter / 2, color, id);
    return r;
}

bool nav_item(Gui& g, const theme::NavColors& colors, bool compact, std::string_view glyph, std::string_view label_text,
              bool selected, bool show_badge, unsigned long long badge_count) {
    // label_text is also the entry's id, so entries drawn in the same frame need different labels.
    const Response r = quiet_hotspot(g, label_text, {available_width(g), theme::kNavRowHeight}, true);
    // This and pointer_hand name no widget, so they stay directly behind the hotspot they belong
    // to.
    hover_text(g, label_text);
    pointer_hand(g);
    const theme::NavShape shape =
        theme::nav_shape(r.rect, colors, compact, selected, r.hovered, show_badge, badge_count);
    // Logs the full label even when the shape leaves it undrawn, so an entry can be found by its
    // text in either form.
    log_item(g, Item{.kind = Kind::Selectable, .id = std::string(label_text), .text = std::string(label_text),
                     .rect = r.rect, .color = shape.text_color, .hovered = r.hovered, .clicked = r.clicked,
                     .checked = selected, .background = shape.background, .rounding = 8});
    // The background goes first because later drawing covers earlier; the icon, the label and the
    // badge follow on top.
    if (shape.background) fill_rect(g, r.rect, *shape.background, 8);
    const float middle = r.rect.centre().y;
    text_on_line(g, glyph, {Family::Proportional, FontStyle::Regular, shape.icon_size}, shape.icon_color, shape.icon_x,
                 middle, true);
    // An unset label_x means this form shows the icon alone.
    if (shape.label_x)
        text_on_line(g, label_text, {Family::Proportional, FontStyle::Regular, shape.label_size}, shape.text_color,
                     *shape.label_x, middle, false);
    if (shape.badge_text) {
        fill_circle(g, {shape.badge_x, shape.badge_y}, shape.badge_radius, colors.badge);
        text_on_line(g, *shape.badge_text, {Family::Proportional, FontStyle::Regular, 11}, kBlack, shape.badge_x,
                     shape.badge_y, true);
    }
    add_space(g, 2);
    return r.clicked;
}

void row_label(Gui& g, std::string_view title, std::optional<std::string_view> explanation, Color title_color,
               Color explanation_color) {
    // Title and explanation each choose their font family from their own text, so the two may be
    // in different scripts.
    label(g, title, {.color = title_color, .wrap = true, .family = script_family(title)});
    if (explanation)
        label(g, *explanation,
              {.color = explanation_color, .size = kSmallSize, .wrap = true, .family = script_family(*explanation)});
}

Response empty_state(Gui& g, std::string_view glyph, std::string_view title, std::string_view explanation) {
    const theme::Palette& p = theme::palette(g.dark());
    // The height is read before anything is placed, while it still covers the whole free area.
    add_space(g, theme::empty_state_top_space(available_height(g)));
    Response r = centred_text(g, glyph, {Family::Proportional, FontStyle::Regular, 44}, p.faint_text, "empty/glyph");
    add_space(g, 8);
    const Response t = centred_text(g, title, {script_family(title), FontStyle::Bold, 17}, p.text, "empty/title");
    add_space(g, 4);
    const Response e = centred_text(g, explanation, {script_family(explanation), FontStyle::Regular, kBodySize},
                                    p.weak_text, "empty/explanation");
    // The three texts answer as one: the rectangle surrounds them all, and hovering over one of
    // them counts for the whole.
    r.rect = union_of(union_of(r.rect, t.rect), e.rect);
    r.hovered = r.hovered || t.hovered || e.hovered;
    return r;
}

Response section_heading(Gui& g, std::string_view glyph, std::string_view title) {
    const theme::Palette& p = theme::palette(g.dark());
    add_space(g, 14);
    Response r;
    horizontal(g, [&] {
        const Response icon = label(g, glyph, {.color = p.primary, .size = 17});
        const Response text =
            label(g, title, {.color = p.text, .size = 16.5f, .strong = true, .wrap = true, .family = script_family(title)});
        // Filled in from inside the row's body, since the two labels' responses do not outlive it.
        // Only hover and rectangle are passed on; the other fields keep their defaults.
        r = {.hovered = icon.hovered || text.hovered, .rect = union_of(icon.rect, text.rect)};
    });
    add_space(g, 4);
    return r;
}

bool ime_composing(Gui& g) {
    Gui::ImeRecord& record = g.ime_record();
    // A second call in the same frame must not read the events again. If a composition ended in
    // this frame, the record already says it is not composing, so a second pass would miss the end
    // and answer false where the first call answered true.
    if (record.frame == g.frame_number()) return record.composing || record.ended;
    bool composing = record.composing;
    bool ended = false;
    for (const ImeEvent& event : g.ime_events()) {
        if (event.kind == ImeEvent::Kind::Disabled) {
            // Disabled ends a composition whatever text came before it; other events are judged by
            // their text alone, where an empty one means nothing is being composed.
            composing = false;
            ended = true;
            continue;
        }
        const bool now = !event.text.empty();
        if (composing && !now) ended = true;
        composing = now;
    }
    // composing carries over to the next frame, ended does not: the frame in which a composition
    // ends still answers true, and the next one, without new events, answers false.
    record = {g.frame_number(), composing, ended};
    return composing || ended;
}

}  // namespace sorvik::ui::widgets
