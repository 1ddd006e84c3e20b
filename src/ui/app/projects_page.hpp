// The Projects page in the window: the page's frame (ui/projects) given what it shows, and its
// requests carried out after drawing; and the open promises of the meeting list's project, their
// requests carried out after the section.
//
// Saving writes project.json and reports a failure as a long toast; the shared files' dialog
// runs on a job and only copies the chosen files (the form's edits are never saved with them);
// removing a shared file and deleting a project ask first (confirm.hpp).
//
// Thread-safety: the window thread.
#pragma once

#include "ui/app/app.hpp"
#include "ui/projects/overview.hpp"
#include "ui/projects/page.hpp"
#include "ui/projects/promises.hpp"
#include "ui/projects/screen.hpp"

namespace sorvik::ui::app {

// The central area's Projects page: the open project's shared files or the meetings per project,
// the page drawn (projects::projects_page), then its requests carried out.
void project_page(App& app, widgets::Gui& g);

// Carries out the project page's requests, in their order: save, delete request, leaving the page
// (a meeting link, "Show meetings"), back; the shared files, the filing option and the file dialog.
void apply_project_page(App& app, const projects::ProjectPageRequests& asked);
// Carries out the overview's requests: creation, then open, archive toggle, delete request, show
// meetings.
void apply_overview(App& app, const projects::OverviewRequests& asked);

// The open promises of the filtered project in the meeting list's header, their tick and open
// requests carried out after the section.
void open_promises(App& app, widgets::Gui& g, const std::string& project_id);

}  // namespace sorvik::ui::app
