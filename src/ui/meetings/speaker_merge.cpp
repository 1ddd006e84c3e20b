/*
 * Draws the button and menu that let the user declare two speakers to be the same person.
 * same_person_button opens move_lines_menu for its row, and a choice there adds a MergeSpeakers
 * edit to the page's requests; the speakers themselves are not changed here.
 */
#include "ui/meetings/speaker_merge.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/meetings/speakers_tab.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

void same_person_button(w::Gui& g, const MergeRow& row, const theme::Palette& colours, PageRequests& requests) {
    if (!row.allowed || row.speakers.size() < 2) return;
    // The label in the id keeps the buttons of different rows apart.
    const bool open = w::button(g, fmt::format("\uED3E  {}", i18n::tr("Same person as…")),
                                {.id = "same-person-" + row.label,
                                 .hint = std::string(i18n::tr("These are the same person: merge the two speakers"))})
                          .clicked;
    w::button_menu(g, "same-person-menu-" + row.label, open, [&] { move_lines_menu(g, row, colours, requests); });
}

void move_lines_menu(w::Gui& g, const MergeRow& row, const theme::Palette& colours, PageRequests& requests) {
    w::label(g, i18n::tr_args("Move all of {name}'s lines to:", {{"name", row.name}}), {.color = colours.weak_text});
    for (const auto& [label, name] : row.speakers) {
        // A speaker cannot be merged into itself.
        if (label == row.label) continue;
        // Set inside the row's layout callback and acted on after it, once the row is complete.
        bool chosen = false;
        w::horizontal(g, [&] {
            w::label(g, "\u25CF", {.color = theme::speaker_color(label, g.dark())});
            const std::string text = fmt::format("{}  \u00B7  {}", name, speaker_source_label(label));
            chosen = w::menu_button(g, text, {.id = "merge-into-" + label, .family = w::script_family(text)}).clicked;
        });
        if (chosen) {
            // Order matters: the row's own speaker gives up its lines, and the chosen one receives
            // them.
            requests.edits.emplace_back(MergeSpeakers{row.label, label});
            w::close_menu(g);
        }
    }
}

}  // namespace sorvik::ui::meetings
