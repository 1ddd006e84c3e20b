// The projects in the left panel: one row per project that is not archived (colour dot, name,
// meeting count, the filing project's pin), a click to show its meetings, a drag to reorder and
// the project menu. The list draws and records requests; the left panel applies them after the
// list (the drag first, then the menu's action) in the same frame.
//
// Thread-safety: the window thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/app/app.hpp"
#include "ui/projects/projects.hpp"

namespace sorvik::ui::app {

struct ProjectRow {
    std::string id;
    std::string name;
    widgets::Color color;
};

// The rows of `projects` that are not archived, in their order.
std::vector<ProjectRow> project_rows(const std::vector<project::Project>& projects);

// What the list reads besides its rows.
struct ProjectListView {
    bool meetings_page = false;                  // the page is the meetings page
    const std::optional<std::string>* filter = nullptr;
    std::optional<std::size_t> drag;
    const std::map<std::string, std::size_t>* counts = nullptr;  // meetings per project id
    std::string_view filing;                     // the `active_project` setting
};

struct ProjectListRequests {
    std::optional<std::size_t> drag;             // a row started (or goes on) being dragged
    std::optional<std::string> show;             // a row was clicked: show its meetings
    std::optional<projects::ProjectMenuAction> action;
};

// Draws the rows, appending each row's rectangle to `row_rects` in row order.
ProjectListRequests sidebar_project_list(widgets::Gui& g, std::span<const ProjectRow> rows, const ProjectListView& view,
                                         std::vector<widgets::Rect>& row_rects);

// The number of `meetings` filed in each project, by project id (projects without one absent).
std::map<std::string, std::size_t> meeting_counts(const std::vector<meeting::MeetingEntry>& meetings);

// Moves row `from` to the insertion index `to` (before the move, 0 to the number of rows), stores
// the new order with the archived projects at its end in the settings, saves them (even when
// nothing moved) and reloads the lists. Nothing when `from` is not a row.
void reorder_projects(App& app, std::size_t from, std::size_t to, std::span<const ProjectRow> rows);

// The end of a drag, after the list: the insertion line and the moving cursor while the pointer
// is in the window; the reorder when a button was released; the drag forgotten when the pointer
// left the window.
void finish_project_drag(App& app, widgets::Gui& g, std::span<const ProjectRow> rows,
                         std::span<const widgets::Rect> row_rects);

// Carries out a menu's action (show, edit, filing, colour, move, archive, delete).
void apply_project_action(App& app, const projects::ProjectMenuAction& action, std::span<const ProjectRow> rows);

}  // namespace sorvik::ui::app
