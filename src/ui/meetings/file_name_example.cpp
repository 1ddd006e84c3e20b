/*
 * Builds the sample file name in two steps, the same for a real meeting and for the made-up one:
 * the template is expanded with a date, a title, a format and a project, and the result is then
 * cleaned.
 */
#include "ui/meetings/file_name_example.hpp"

#include "export/export.hpp"
#include "i18n/i18n.hpp"

namespace sorvik::ui::meetings {

std::string export_file_name_example(const meeting::MeetingEntry* meeting, std::span<const model::Project> projects,
                                     std::string_view file_template, std::string_view format_name) {
    std::string name;
    if (meeting) {
        std::string project;
        if (meeting->meta.project)
            for (const model::Project& p : projects)
                if (p.id == *meeting->meta.project) project = p.name;
        name = export_::expand_file_name_template(file_template, meeting->meta.created_at, meeting::display_title(*meeting),
                                                  format_name, project);
    } else {
        name = export_::expand_file_name_template(file_template, model::DateTime::now(), i18n::tr("Weekly meeting"),
                                                  format_name, "");
    }
    // Cleaned after the expansion, so that characters brought in by the title or the project name
    // are covered as well as those of the template itself.
    return export_::sanitize_file_name(name, "docx");
}

}  // namespace sorvik::ui::meetings
