// The example file name shown beside the export file-name templates: what a document of the open
// meeting (or of a "Weekly meeting" today when none is open) would be saved as.
//
// Thread-safety: any thread; it only reads its arguments and the translation table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::ui::meetings {

// The template expanded with the meeting's creation time, title and project name (empty when it
// has none or the project is gone), or now, the translated "Weekly meeting" and no project; then
// made safe as a file name, always with the extension "docx".
std::string export_file_name_example(const meeting::MeetingEntry* meeting, std::span<const model::Project> projects,
                                     std::string_view file_template, std::string_view format_name);

}  // namespace sorvik::ui::meetings
