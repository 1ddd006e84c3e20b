/*
 * Lays out the meeting page's tab bar as one row of buttons. The captions are computed first, from
 * the width and the selected tab, then measured and drawn, and the width they used goes to the
 * caller's tools. The icon and id tables are indexed by tab number, so their order has to match
 * the labels in tab_label.
 */
#include "ui/meetings/tabs.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

constexpr float kNarrowTabs = 760;
constexpr std::array<std::string_view, kTabCount> kIcons = {"\uE63E", "\uE16E", "\uE4D6", "\uE39A", "\uE2CE"};
constexpr std::array<std::string_view, kTabCount> kIds = {"tab-notes", "tab-transcript", "tab-speakers",
                                                          "tab-context", "tab-details"};

}  // namespace

std::string_view tab_label(std::uint8_t tab) {
    switch (tab) {
        case 1: return i18n::tr("Transcript");
        case 2: return i18n::tr("Speakers");
        case 3: return i18n::tr("Context & files");
        case 4: return i18n::tr("Details");
        default: return i18n::tr("Notes");
    }
}

std::array<TabCaption, kTabCount> tab_captions(float available_width, std::uint8_t selected) {
    const bool narrow = available_width < kNarrowTabs;
    std::array<TabCaption, kTabCount> captions;
    for (std::uint8_t tab = 0; tab < kTabCount; ++tab) {
        TabCaption& c = captions[tab];
        c.selected = tab == selected;
        // At 759 points an unselected tab shows its icon with the label as hover text; at 760 it
        // gets the full caption and the hint stays empty.
        if (narrow && !c.selected) {
            c.caption = std::string(kIcons[tab]);
            c.hint = std::string(tab_label(tab));
        } else {
            c.caption = fmt::format("{}  {}", kIcons[tab], tab_label(tab));
        }
    }
    return captions;
}

std::optional<std::uint8_t> meeting_tabs(w::Gui& g, std::uint8_t selected, const theme::Palette& colours,
                                         const std::function<void(float used)>& tools) {
    std::optional<std::uint8_t> clicked;
    const auto captions = tab_captions(w::available_width(g), selected);
    float used = 0;
    w::horizontal(g, [&] {
        for (std::uint8_t tab = 0; tab < kTabCount; ++tab) {
            const TabCaption& c = captions[tab];
            w::ButtonStyle style{.id = std::string(kIds[tab]),
                                 .frameless = !c.selected,
                                 .text_color = c.selected ? colours.text : colours.weak_text,
                                 .hint = c.hint,
                                 .strong = c.selected,
                                 .rounding = 8};
            if (c.selected) style.fill = colours.card_alt;
            // Measured with the style it is drawn with, plus 8 per button, the last included:
            // widths of 40 and 60 add up to 116.
            used += w::button_size(g, c.caption, style).x + 8;
            // The click is only returned: the selection stays the caller's, so this frame still
            // draws the old tab as selected.
            if (w::button(g, c.caption, style).clicked) clicked = tab;
        }
        if (tools) tools(used);
    });
    return clicked;
}

void tab_placeholder(w::Gui& g, std::uint8_t tab, const theme::Palette& colours) {
    w::space(g, 12);
    // The modulo keeps an out-of-range number inside the icon table: 7 takes the icon of tab 2,
    // while tab_label falls back to "Notes".
    w::label(g, fmt::format("{}  {}", kIcons[tab % kTabCount], tab_label(tab)),
             {.color = colours.weak_text, .size = 15, .strong = true});
}

}  // namespace sorvik::ui::meetings
