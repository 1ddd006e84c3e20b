// The projects overview, shown on the Projects page while no project is open: the title, the
// row that creates a project, and a grid of project cards with their context menu. Drawing
// changes no data: the cards, their links and their menu fill the overview's requests, which the
// window applies after the grid (open, archive toggle, delete request, show meetings); deleting
// only asks for the window's confirmation.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::projects {

// The grid: floor(width / 300) columns, 1 to 4, and the card width that leaves 12 points
// between neighbouring cards.
struct CardGrid {
    std::size_t columns = 1;
    float card_width = 0;
    friend bool operator==(const CardGrid&, const CardGrid&) = default;
};
CardGrid card_grid(float available_width);

// The card's description: the first 140 characters (whole characters, no ellipsis), or
// "No description yet" (translated) when it is empty.
std::string card_description(std::string_view description);

// What the overview, its cards and the card menu asked for in one frame.
struct OverviewRequests {
    std::optional<std::string> create;  // the trimmed, non-empty name to create a project with
    std::optional<model::Project> open;
    std::optional<std::string> archive_toggle;
    std::optional<std::string> delete_request;
    std::optional<std::string> show_meetings;
};

struct OverviewInputs {
    std::span<const model::Project> projects;            // in the configured order, archived ones too
    const std::map<std::string, std::size_t>& counts;    // meetings per project id
    std::string_view active_project;
};

// The whole overview. `new_name` is the name field's text; `focus_new_name` puts the keyboard
// focus into it and is cleared in every frame.
OverviewRequests projects_overview(widgets::Gui& g, const OverviewInputs& in, std::string& new_name,
                                   bool& focus_new_name);

// The name field and "Create project": a click, or Enter in the field while no input-method
// composition runs, asks to create a project named the trimmed text (nothing when it is blank).
void new_project_form(widgets::Gui& g, std::string& new_name, bool& focus_new_name, OverviewRequests& out);

// One card `width` points wide; a primary click opens the project, a secondary click its menu.
void project_card(widgets::Gui& g, const model::Project& project, float width, std::size_t meetings, bool filing,
                  OverviewRequests& out);

// The card's context menu: "Show meetings", "Edit project", "Archive" or "Unarchive", and
// "Delete project" in `danger`.
void project_card_menu(widgets::Gui& g, const model::Project& project, OverviewRequests& out, widgets::Color danger);

}  // namespace sorvik::ui::projects
