// The meeting page's bar of five tabs and the find-and-replace frame between the header and the
// tabs. The tabs' bodies and the tab-bar tools belong to the notes and transcript views.
//
// Thread-safety: the window thread, inside a frame (tab_captions: any thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The meeting tabs in their order: notes 0, transcript 1, speakers 2, context & files 3, details 4.
inline constexpr std::size_t kTabCount = 5;

struct TabCaption {
    std::string caption;  // the icon alone, or the icon, two blanks and the label
    std::string hint;     // the label when the caption is the icon alone
    bool selected = false;
    friend bool operator==(const TabCaption&, const TabCaption&) = default;
};
// Under 760 points every tab but the selected one shows its icon alone.
std::array<TabCaption, kTabCount> tab_captions(float available_width, std::uint8_t selected);

// The translated label of a tab.
std::string_view tab_label(std::uint8_t tab);

// Draws the bar; the tab clicked in this frame. `tools` draws the row's right end after the tabs,
// given the width the tabs took.
std::optional<std::uint8_t> meeting_tabs(widgets::Gui& g, std::uint8_t selected, const theme::Palette& colours,
                                         const std::function<void(float used)>& tools = {});

// What the tab's body shows until its view lands: its icon and label.
void tab_placeholder(widgets::Gui& g, std::uint8_t tab, const theme::Palette& colours);

}  // namespace sorvik::ui::meetings
