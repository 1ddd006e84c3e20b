// The Projects page's state as the window holds it between frames: the open project's form, the
// overview's new-project name and its request to start one, the shared files' dialog while it is
// open, the open promises of the meeting list's project, and the row of the sidebar's project
// list being dragged.
//
// Thread-safety: the window thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/projects/projects.hpp"
#include "ui/projects/promises.hpp"

namespace sorvik::ui::projects {

struct ProjectsScreen {
    std::optional<ProjectForm> form;
    std::string new_name;
    bool new_project = false;  // "New project" in the sidebar: the overview starts one
    std::optional<jobs::JobSlot<Result<std::string>>> files_job;
    PromiseCache promises;
    std::optional<std::size_t> drag;
};

}  // namespace sorvik::ui::projects
