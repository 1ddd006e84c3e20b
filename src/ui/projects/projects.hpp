// The window's projects: the editable form the Projects page opens a project in, the action a
// project menu records, the menu entry that records it, and the row of a project's open
// promises. Drawing changes no data: entries and rows fill their caller's request slots, which
// the caller applies after drawing.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/model.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::projects {

// A project as the Projects page edits it: the record, with the participants one per line and
// the vocabulary joined with ", " as the two text fields show them.
struct ProjectForm {
    model::Project record;
    std::string participants;
    std::string vocabulary;
    bool unsaved = false;
    friend bool operator==(const ProjectForm&, const ProjectForm&) = default;
};
ProjectForm edit_form(const model::Project& project);

// A project's colour text ("#5b8def") as the window draws it, opaque (project::parse_color).
widgets::Color color_of(std::string_view text);

// What a project menu asked for, recorded while it draws and applied after.
enum class ProjectMenuKind : std::uint8_t { ShowMeetings, Edit, ToggleFiling, SetColor, MoveUp, MoveDown, Archive, Delete };
struct ProjectMenuAction {
    std::string project_id;
    ProjectMenuKind kind = ProjectMenuKind::ShowMeetings;
    std::string color;  // SetColor: the colour text ("#5b8def")
    friend bool operator==(const ProjectMenuAction&, const ProjectMenuAction&) = default;
};

// One entry of a project menu showing `text`: a click stores (project id, kind) in `slot`,
// replacing what was there, and closes the menu.
void menu_action_button(widgets::Gui& g, std::string_view project_id, ProjectMenuKind kind, std::string_view text,
                        std::optional<ProjectMenuAction>& slot, const widgets::ButtonStyle& style = {});

// One open promise of a project: an action item of one of its meetings that is not done yet.
struct OpenPromise {
    std::filesystem::path meeting_folder;
    std::string meeting_title;
    std::string task;
    std::optional<std::string> owner;
    std::optional<std::string> due;
    model::DateTime meeting_time;
};

// The detail line under the task: the owner, the calendar glyph with the due date, and the
// meeting's local date ("%m/%d"), the pieces present and not blank joined with " · ".
std::string promise_detail_line(const OpenPromise& promise);

// The row of one open promise: the task in the family its script needs, the detail line in
// `detail_color` below it, and the hover text naming the meeting. A click on the task stores the
// meeting's folder in `open_request`, replacing a request made earlier in the frame.
struct PromiseRowContext {
    const OpenPromise& promise;
    widgets::Color detail_color;
    std::optional<std::filesystem::path>& open_request;
};
void open_promise_row(const PromiseRowContext& row, widgets::Gui& g);

}  // namespace sorvik::ui::projects
