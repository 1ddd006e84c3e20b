// The Projects page's state as the window holds it between frames: the open project's form, the
// overview's new-project name and its request to start one, the shared files' dialog while it is
// open, the open promises of the meeting list's project, and the row of the sidebar's project
// list being dragged. And the page's frame: the open project's page or the overview, drawn from
// that state, handing back what the user asked for (the window carries it out after drawing).
//
// Thread-safety: the window thread (projects_page: inside a frame).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/projects/overview.hpp"
#include "ui/projects/page.hpp"
#include "ui/projects/projects.hpp"
#include "ui/projects/promises.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::projects {

struct ProjectsScreen {
    std::optional<ProjectForm> form;
    std::string new_name;
    bool new_project = false;  // "New project" in the sidebar: the overview starts one
    std::optional<jobs::JobSlot<Result<std::string>>> files_job;
    PromiseCache promises;
    std::optional<std::size_t> drag;
};

// What the page draws from besides its state; the window fills it every frame.
struct ProjectsPageInput {
    std::span<const model::Project> projects;            // in the configured order, archived ones too
    const std::vector<meeting::MeetingEntry>& meetings;  // the window's list, in its order
    const std::map<std::string, std::size_t>& counts;    // meetings per project id (the overview's)
    std::span<const std::filesystem::path> shared_files; // the open project's (project::context_files)
    std::span<const config::NoteTemplate> formats;       // the settings' document formats
    std::string_view active_project;                     // the settings' filing project
};

// What the page asked for in one frame: the open project's page's requests, or the overview's.
using ProjectsPageRequests = std::variant<ProjectPageRequests, OverviewRequests>;

// The central area's Projects page inside its scroll area and frame: the editing view while a
// project is open (`screen.form`), the overview otherwise. Only the form, the new-project name
// and its focus request change while it draws.
ProjectsPageRequests projects_page(widgets::Gui& g, ProjectsScreen& screen, const ProjectsPageInput& in);

}  // namespace sorvik::ui::projects
