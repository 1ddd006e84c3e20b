#include "ui/app/projects_page.hpp"

#include <map>
#include <variant>
#include <vector>

#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "project/project.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/project_list.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

// The file dialog blocks, so it runs on a job with the project's id; the chosen files are copied
// there too. Only the files are written: the form's edits stay as they are, saved or not.
void add_shared_files(App& app, const std::string& project_id) {
    if (!app.services.dialogs || app.projects_page.files_job) return;
    app.projects_page.files_job = JobMessage::spawn(
        app.repaint, [dialogs = app.services.dialogs, project_id](const jobs::ProgressFn&) -> Result<std::string> {
            auto chosen = dialogs->open_files({.multiple = true});
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            // A copy that fails is left out; the list shows what the folder holds.
            for (const fs::path& file : *chosen) (void)project::attach_files(project_id, file);
            return std::string();
        });
}

void take_shared_files(App& app) {
    if (!app.projects_page.files_job) return;
    auto done = app.projects_page.files_job->take_result();
    if (!done) return;
    app.projects_page.files_job.reset();
    if (!*done) toast_error(app, done->error().full());
}

void save_project(App& app) {
    projects::ProjectForm& form = *app.projects_page.form;
    const model::Project saved = projects::record_to_save(form);
    if (Status written = project::save(saved); !written) {
        toast_error(app, written.error().full());
        return;
    }
    // The text fields keep what was typed; the record holds the lists as written.
    form.record = saved;
    form.unsaved = false;
    toast(app, std::string(i18n::tr("Project saved.")));
    reload_lists(app);
}

}  // namespace

void apply_project_page(App& app, const projects::ProjectPageRequests& asked) {
    if (!app.projects_page.form) return;
    const std::string id = app.projects_page.form->record.id;
    if (asked.file_here) {
        app.config.active_project = *asked.file_here ? id : std::string();
        save_settings(app);
    }
    if (asked.open_file && app.services.opener) (void)app.services.opener->open_path(*asked.open_file);
    if (asked.remove_file) app.confirm = RemoveAttachment{.file = *asked.remove_file, .shared = true};
    if (asked.add_files) add_shared_files(app, id);
    if (asked.save) save_project(app);
    if (asked.delete_request) app.confirm = DeleteProject{id};
    if (asked.leave) {
        app.projects_page.form.reset();
        if (!asked.leave->empty()) {
            app.page = Page::Meetings;
            app.meeting_list.project_filter = *asked.leave;
        }
        if (asked.open_meeting) {
            app.page = Page::Meetings;
            open_meeting(app, *asked.open_meeting);
        }
        return;
    }
    if (asked.back) app.projects_page.form.reset();
}

void apply_overview(App& app, const projects::OverviewRequests& asked) {
    if (asked.create) {
        if (auto made = project::create(*asked.create); !made) {
            toast_error(app, made.error().full());
        } else {
            app.projects_page.new_name.clear();
            reload_lists(app);
            app.projects_page.form = projects::edit_form(*made);
            return;
        }
    }
    if (asked.open) app.projects_page.form = projects::edit_form(*asked.open);
    if (asked.archive_toggle) {
        if (auto p = project::load(*asked.archive_toggle)) {
            p->archived = !p->archived;
            // A failed write shows nothing: the card shows what the file holds after the reload.
            (void)project::save(*p);
            reload_lists(app);
        }
    }
    if (asked.delete_request) app.confirm = DeleteProject{*asked.delete_request};
    if (asked.show_meetings) {
        app.page = Page::Meetings;
        app.meeting_list.project_filter = *asked.show_meetings;
    }
}

void project_page(App& app, w::Gui& g) {
    take_shared_files(app);
    // What the page shows besides its state: the open project's shared files (read from its
    // folder), or the overview's meetings per project.
    std::vector<fs::path> files;
    std::map<std::string, std::size_t> counts;
    if (app.projects_page.form)
        files = project::context_files(app.projects_page.form->record.id);
    else
        counts = meeting_counts(app.meetings);
    const projects::ProjectsPageRequests asked = projects::projects_page(
        g, app.projects_page,
        {.projects = app.projects, .meetings = app.meetings, .counts = counts, .shared_files = files,
         .formats = app.config.notes.templates, .active_project = app.config.active_project});
    if (const auto* page = std::get_if<projects::ProjectPageRequests>(&asked))
        apply_project_page(app, *page);
    else
        apply_overview(app, std::get<projects::OverviewRequests>(asked));
}

void open_promises(App& app, w::Gui& g, const std::string& project_id) {
    const projects::PromiseRequests asked =
        projects::open_promises(g, app.projects_page.promises, app.config, project_id, app.now(), app.repaint);
    if (asked.mark_done) {
        const auto& [folder, task] = *asked.mark_done;
        // A meeting that cannot be read or written keeps the item open; nothing is shown.
        if (auto m = meeting::load(folder); m && meeting::mark_item_done(*m, task))
            projects::promise_ticked(app.projects_page.promises, folder, task);
        else
            app.projects_page.promises.stale = true;
        if (app.meeting_page.meeting && app.meeting_page.meeting->folder() == folder)
            meetings::reload_meeting_view(*app.meeting_page.meeting, app.now());
    }
    if (asked.open) {
        open_meeting(app, *asked.open);
        app.meeting_page.tab = MeetingTab::Notes;
    }
}

}  // namespace sorvik::ui::app
