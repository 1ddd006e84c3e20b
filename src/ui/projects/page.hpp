// The project page: the editing view of one project on the Projects page. It edits a copy of
// the record (ProjectForm) in place and returns what the user asked for; the window carries the
// requests out after drawing (Save writes project.json, the back button and "Show meetings" drop
// unsaved edits, the shared files and the filing option act without "Save").
//
// "Add files…" copies the chosen files into the project's shared files only: the form's unsaved
// edits stay unsaved and nothing else is written, so the record on disk is always one the user
// saved.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/projects/projects.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::projects {

// The lists Save writes from the two text fields: the participants split at every line break,
// the vocabulary at every "," and line break; each piece trimmed, empty pieces dropped.
std::vector<std::string> participant_lines(std::string_view text);
std::vector<std::string> vocabulary_terms(std::string_view text);
// The record Save writes: the form's record with the two lists taken from the text fields. The
// name is written as typed (neither trimmed nor refused when empty).
model::Project record_to_save(const ProjectForm& form);

// Ticks or unticks a document format: ticking appends the id, unticking removes every occurrence.
void set_template(std::vector<std::string>& templates, std::string_view id, bool on);

// One row of the page's "Meetings" section.
struct ProjectMeetingRow {
    std::filesystem::path folder;
    std::string date;      // "%Y-%m-%d" of the start, in the offset stored with it
    std::string title;     // the display title
    std::string duration;  // util::format_duration
    friend bool operator==(const ProjectMeetingRow&, const ProjectMeetingRow&) = default;
};
// The meetings of the window's list filed in the project, in the list's order.
std::vector<ProjectMeetingRow> project_meeting_rows(const std::vector<meeting::MeetingEntry>& meetings,
                                                    std::string_view project_id);

struct ProjectPageInputs {
    std::span<const config::NoteTemplate> formats;        // the settings' document formats
    std::span<const std::filesystem::path> shared_files;  // project::context_files
    std::string_view active_project;                      // the settings' filing project
    std::span<const ProjectMeetingRow> meetings;
    bool adding_files = false;                            // the file dialog of "Add files…" is open
};

// What the page asked for in one frame; the last request of a kind wins.
struct ProjectPageRequests {
    bool back = false;
    bool save = false;
    bool delete_request = false;
    bool add_files = false;
    std::optional<std::filesystem::path> remove_file;
    std::optional<std::filesystem::path> open_file;
    // A project id: show its meetings; the empty text: leave the list's filter as it is.
    std::optional<std::string> leave;
    std::optional<std::filesystem::path> open_meeting;  // leave set to "" too
    std::optional<bool> file_here;                      // "File new recordings into this project" changed
};

// The editing view of `form`, top to bottom: back, colour dot and name, colours, the four text
// sections, the document formats, the shared files, the options, Save / Show meetings / delete,
// and the project's meetings. Edits of the record and the text fields set `form.unsaved`.
ProjectPageRequests project_editor(widgets::Gui& g, ProjectForm& form, const ProjectPageInputs& in);

// The colour row: "Color" and the palette's swatches; the swatch whose text equals `color` byte
// for byte has a ring. True when a swatch was clicked (`color` is then its text).
bool color_picker(widgets::Gui& g, std::string& color);

}  // namespace sorvik::ui::projects
