/*
 * Looks up drawn items and writes the whole log as text or as JSON. The lookups walk items_ in
 * drawing order and compare texts, ids and scopes exactly. They return pointers into that vector,
 * which hold only until the next add or clear. dump and to_json walk the same items and share
 * kind_name, but differ in their fields: hovered and width appear only in the dump, border only in
 * the JSON.
 */
#include "ui/widgets/frame_log.hpp"

#include <fmt/format.h>

#include "util/json.hpp"

namespace sorvik::ui::widgets {

std::string_view kind_name(Kind kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when Kind grows.
    switch (kind) {
        case Kind::Panel: return "panel";
        case Kind::Area: return "area";
        case Kind::Frame: return "frame";
        case Kind::Label: return "label";
        case Kind::Button: return "button";
        case Kind::Checkbox: return "checkbox";
        case Kind::Selectable: return "selectable";
        case Kind::TextInput: return "text_input";
        case Kind::ProgressBar: return "progress_bar";
        case Kind::Image: return "image";
        case Kind::Separator: return "separator";
        case Kind::Fill: return "fill";
        case Kind::Circle: return "circle";
        case Kind::Tooltip: return "tooltip";
        case Kind::Text: return "text";
        case Kind::Stroke: return "stroke";
        case Kind::Line: return "line";
        case Kind::Hotspot: return "hotspot";
        case Kind::Switch: return "switch";
        case Kind::Spinner: return "spinner";
        case Kind::Menu: return "menu";
        case Kind::Radio: return "radio";
        case Kind::Section: return "section";
        case Kind::Dialog: return "dialog";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

// Without a kind the first match of any kind wins: a Label drawn before a Button with the same
// text hides the button, and passing Kind::Button reaches it.
const Item* FrameLog::find(std::string_view text, std::optional<Kind> kind) const {
    for (const Item& item : items_)
        if (item.text == text && (!kind || item.kind == *kind)) return &item;
    return nullptr;
}

const Item* FrameLog::find_id(std::string_view id) const {
    for (const Item& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

// An unset scope filters nothing, while an empty string picks just the items at the top level.
std::vector<const Item*> FrameLog::all(Kind kind, std::optional<std::string_view> scope) const {
    std::vector<const Item*> out;
    for (const Item& item : items_)
        if (item.kind == kind && (!scope || item.scope == *scope)) out.push_back(&item);
    return out;
}

std::vector<const Item*> FrameLog::in_scope(std::string_view scope) const {
    std::vector<const Item*> out;
    // An item in a nested scope carries the inner scope's id, so it is left out here.
    for (const Item& item : items_)
        if (item.scope == scope) out.push_back(&item);
    return out;
}

std::string FrameLog::dump() const {
    std::string out;
    for (const Item& i : items_) {
        // {:?} quotes and escapes, so a line break inside a text does not split the item's line.
        out += fmt::format("{} id={:?} text={:?} rect=({:.1f},{:.1f} {:.1f}x{:.1f}) color=({},{},{},{})",
                           kind_name(i.kind), i.id, i.text, i.rect.x, i.rect.y, i.rect.w, i.rect.h, i.color.r,
                           i.color.g, i.color.b, i.color.a);
        // From here on a part is written only when it says something beyond the default, so a line
        // without "disabled" means an enabled item.
        if (i.background) out += fmt::format(" background=({},{},{},{})", i.background->r, i.background->g,
                                             i.background->b, i.background->a);
        if (!i.font.empty()) out += fmt::format(" font={}{} size={}", i.font, i.strong ? "/bold" : "", i.size);
        if (i.rounding != 0) out += fmt::format(" rounding={}", i.rounding);
        if (i.width != 0) out += fmt::format(" width={}", i.width);
        if (!i.hint.empty()) out += fmt::format(" hint={:?}", i.hint);
        if (!i.enabled) out += " disabled";
        if (i.hovered) out += " hovered";
        if (i.clicked) out += " clicked";
        if (i.checked) out += " checked";
        if (!i.scope.empty()) out += fmt::format(" in {:?}", i.scope);
        out += '\n';
    }
    return out;
}

namespace {

void write_color(util::JsonWriter& w, Color c) {
    w.begin_array();
    // The channels go out in the order r, g, b, a as plain numbers: opaque white is [255, 255,
    // 255, 255].
    for (std::uint8_t v : {c.r, c.g, c.b, c.a}) w.number(static_cast<std::uint64_t>(v));
    w.end_array();
}

}  // namespace

std::string FrameLog::to_json() const {
    util::JsonWriter w;
    w.begin_array();
    for (const Item& i : items_) {
        w.begin_object();
        w.member("kind", std::string(kind_name(i.kind)));
        w.member("id", i.id);
        w.member("text", i.text);
        w.key("rect");
        w.begin_array();
        for (float v : {i.rect.x, i.rect.y, i.rect.w, i.rect.h}) w.number(static_cast<double>(v));
        w.end_array();
        w.key("color");
        write_color(w, i.color);
        // An unset colour has no member at all instead of a null, so a reader must test for the
        // key first.
        if (i.border) {
            w.key("border");
            write_color(w, *i.border);
        }
        if (i.background) {
            w.key("background");
            write_color(w, *i.background);
        }
        // strong and size describe a text, so they are left out together with the font when an
        // item names none.
        if (!i.font.empty()) {
            w.member("font", i.font);
            w.member("strong", i.strong);
            w.key("size");
            w.number(static_cast<double>(i.size));
        }
        if (i.rounding != 0) {
            w.key("rounding");
            w.number(static_cast<double>(i.rounding));
        }
        if (!i.hint.empty()) w.member("hint", i.hint);
        w.member("enabled", i.enabled);
        w.member("clicked", i.clicked);
        w.member("checked", i.checked);
        w.member("scope", i.scope);
        w.end_object();
    }
    w.end_array();
    // Texts drawn are UTF-8 already; a text that is not (a file name read from disk) is the only
    // way the writer fails, and then the log is left out rather than written half.
    auto text = std::move(w).finish();
    // The fallback is itself a valid array, so a reader can parse it and finds no items.
    return text ? *text : std::string("[]");
}

}  // namespace sorvik::ui::widgets
