/*
 * Draws the Projects page for one frame inside a scroll area and a padded frame. Whether
 * screen.form holds a project decides between the editing view and the overview, and the returned
 * variant holds the requests of the one drawn.
 */
#include "ui/projects/screen.hpp"

#include <algorithm>

namespace sorvik::ui::projects {

namespace w = widgets;

ProjectsPageRequests projects_page(w::Gui& g, ProjectsScreen& screen, const ProjectsPageInput& in) {
    // Set to the matching alternative up front, so the result has the right kind before either
    // view assigns it.
    ProjectsPageRequests asked = screen.form ? ProjectsPageRequests(ProjectPageRequests{}) : OverviewRequests{};
    w::scroll_area(g, "projects-page", w::available_height(g), [&] {
        // The 56 is the horizontal padding of 28 on both sides: 800 points leave 744 for content.
        // The lower bound keeps the width positive in a very narrow window.
        w::framed(g, {.id = "projects-frame", .padding = {28, 20}, .content_width = std::max(1.0f, w::available_width(g) - 56),
                      .limit_width = true},
                  [&] {
                      if (screen.form) {
                          // Rebuilt each frame and held in a local, because the editor only
                          // receives a span over it.
                          const std::vector<ProjectMeetingRow> rows =
                              project_meeting_rows(in.meetings, screen.form->record.id);
                          asked = project_editor(g, *screen.form,
                                                 {.formats = in.formats, .shared_files = in.shared_files,
                                                  .active_project = in.active_project, .meetings = rows,
                                                  .adding_files = screen.files_job.has_value()});
                          return;
                      }
                      asked = projects_overview(
                          g, {.projects = in.projects, .counts = in.counts, .active_project = in.active_project},
                          screen.new_name, screen.new_project);
                  });
    });
    return asked;
}

}  // namespace sorvik::ui::projects
