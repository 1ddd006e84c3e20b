// The meeting list panel of the meetings page: its header with the filter's title, import button
// and project settings menu, the rows' text (title line with the project's dot, status line,
// snippet), the search index kept up to date while a search is active, and what the rows and
// their menus asked for, applied after drawing.
//
// The search index is read off the window thread: a refresh starts a job over the meetings whose
// files changed (each list reload while a search is active), and the frame that finds its result
// merges it. Until then the list matches what the index holds already.
//
// Thread-safety: the window thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// Draws the panel into the current area and applies the open request and the action.
void meeting_list_panel(App& app, widgets::Gui& g);

// What the status chip knows of a meeting's work: its activity entry, the window's meeting jobs
// and the in-process service's processing.
meetings::StatusFacts status_facts(const App& app, const std::string& meeting_id);

// The row's text block: its title line, its status line and the snippet when given.
void meeting_row_text(App& app, widgets::Gui& g, const meeting::MeetingEntry& m,
                      const std::optional<std::string>& snippet);

// The header's title, its filing marker and its buttons, after the filter's dot.
void meeting_list_header_buttons(App& app, widgets::Gui& g, std::string_view title,
                                 const std::optional<project::Project>& shown);
// The entries of the header's project settings menu.
void project_settings_menu(App& app, widgets::Gui& g, const project::Project& shown);

// Whether a browser for PDF exports is installed, looked up once for the window's life.
bool browser_found(App& app);

// Applies one action of a row or its menu.
void apply_list_action(App& app, const meetings::MeetingListAction& action);

// Asks for the confirmation of deleting the meeting in `folder`, unless it is being recorded or
// processed: then the toast "This meeting is busy. Delete it when the recording or the processing
// is over." says why not.
void request_delete_meeting(App& app, const std::filesystem::path& folder);

}  // namespace sorvik::ui::app
