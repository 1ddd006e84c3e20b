/*
 * Draws the list of meetings and carries out what its rows and menus ask for. meeting_list_panel
 * resolves the project filter, draws the header, gets the filtered rows and draws them through
 * callbacks that supply each row's text and context menu. A click on a row or a choice in its menu
 * is only noted in `open` or `action` while drawing and applied once the rows are no longer
 * needed. Deleting, removing audio and transcribing again go no further than app.confirm here,
 * which holds the request. The header's buttons, in contrast, act at once.
 */
#include "ui/app/meeting_list.hpp"

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "export/export.hpp"
#include "i18n/i18n.hpp"
#include "ui/meetings/row_details.hpp"
#include "ui/meetings/menus.hpp"
#include "ui/app/central.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/meeting_writes.hpp"
#include "ui/app/projects_page.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

std::string glyph(char32_t code) { return theme::glyph(code); }

// The pointer leads into app.projects, so it must not outlive a change to that list. Null when no
// project has the id, which callers treat as having no project.
const project::Project* find_project(const App& app, std::string_view id) {
    for (const project::Project& p : app.projects)
        if (p.id == id) return &p;
    return nullptr;
}

// Matches the folder path exactly and returns a pointer into app.meetings, or null. Callers that
// can work without the list fall back to loading the record from disk.
const meeting::MeetingEntry* find_meeting(const App& app, const fs::path& folder) {
    for (const meeting::MeetingEntry& m : app.meetings)
        if (m.dir == folder) return &m;
    return nullptr;
}

w::Color opaque(project::Rgb rgb) { return {rgb.r, rgb.g, rgb.b, 255}; }

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

std::chrono::year_month_day today() { return meetings::local_day(model::DateTime::now()); }

}  // namespace

// ---- Rows -------------------------------------------------------------------------------------------

meetings::StatusFacts status_facts(const App& app, const std::string& id) {
    // Gathers three independent signs of work on the meeting: the activity registry, the window's
    // own jobs and the steps of the recorder running in this process. The chip's text is chosen
    // from them elsewhere, so they are not ranked here.
    meetings::StatusFacts facts;
    if (auto entry = activity::get(id)) facts.activity = std::move(*entry);
    for (const MeetingJob& job : app.meeting_jobs)
        if (job.meeting_id == id) facts.window_job = true;
    if (app.daemon_slot) {
        // The slot's mutex stays locked while the progress mutex is taken, so the handle cannot be
        // replaced under that lock between the null checks and the lookup. Code that needs both
        // must take them in this same order, or two threads can deadlock.
        std::lock_guard lock(app.daemon_slot->mutex);
        if (app.daemon_slot->handle && app.daemon_slot->handle->progress) {
            std::lock_guard steps(app.daemon_slot->handle->progress->mutex);
            facts.service_processing = app.daemon_slot->handle->progress->steps.contains(id);
        }
    }
    return facts;
}

void meeting_row_text(App& app, w::Gui& g, const meeting::MeetingEntry& m, const std::optional<std::string>& snippet) {
    const theme::Palette& p = theme::palette(g.dark());
    // The title line: the project's dot in "All meetings", then the title.
    w::horizontal(g, [&] {
        // With a project filter set, all rows would carry the same dot, so it is left out. A
        // meeting whose project id is not in app.projects gets no dot either.
        if (!app.meeting_list.project_filter && m.meta.project)
            if (const project::Project* project = find_project(app, *m.meta.project))
                w::color_dot(g, opaque(project::parse_color(*project)), 7, "row-dot/" + m.meta.id);
        const std::string title = meeting::display_title(m);
        w::label(g, title, {.strong = true, .family = w::script_family(title), .truncate = true});
    });
    // The chips line, followed by the meeting's details in the room the chips leave.
    const meetings::StatusChip chip = meetings::status_chip(status_facts(app, m.meta.id), m.meta);
    const w::Vec2 chip_size = w::text_size(g, chip.text, {.strong = true, .family = w::script_family(chip.text)});
    float width = chip_size.x + 16 + 8;
    if (chip.warning) width += w::text_size(g, glyph(theme::icon::kWarning)).x + 8;
    const float room = w::available_width(g) - width;
    w::horizontal(g, [&] {
        meetings::status_line(g, chip,
                              [&] { meetings::meeting_row_details(g, m.meta, app.meeting_list.meeting_sizes, p.faint_text, room); });
    });
    if (snippet)
        w::label(g, *snippet, {.color = p.weak_text, .size = w::kSmallSize, .wrap = true, .family = w::script_family(*snippet)});
}

// ---- Header -----------------------------------------------------------------------------------------

void project_settings_menu(App& app, w::Gui& g, const project::Project& shown) {
    // A local copy that the checkbox flips. The setting holds a single project, so ticking it here
    // replaces another project's choice, and unticking clears it to the empty string, which means
    // none.
    bool filing = app.config.active_project == shown.id;
    if (w::checkbox(g, i18n::tr("File new recordings here"), filing, "file-here").changed) {
        app.config.active_project = filing ? shown.id : std::string();
        save_settings(app);
        w::close_menu(g);
    }
    if (w::menu_button(g, glyph(theme::icon::kPencilSimple) + "  " + std::string(i18n::tr("Edit project")),
                       {.id = "edit-project"})
            .clicked) {
        // Switches the page and fills its form in the same step, so the projects page opens on
        // this project's values.
        app.page = Page::Projects;
        app.projects_page.form = projects::edit_form(shown);
    }
}

// Lays the line out by hand: the buttons and the pin are measured first, the title is cut to what
// remains, and a spacer then pushes the buttons to the right edge.
void meeting_list_header_buttons(App& app, w::Gui& g, std::string_view title,
                                 const std::optional<project::Project>& shown) {
    const theme::Palette& p = theme::palette(g.dark());
    const w::ButtonStyle import_style{.id = "import-recording", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                      .hint = std::string(i18n::tr("Import a recording (audio or video) made elsewhere"))};
    const w::ButtonStyle settings_style{.id = "project-settings", .frameless = true, .min_size = {28, 28},
                                        .text_size = 17, .hint = std::string(i18n::tr("Project settings"))};
    const std::string import_glyph = glyph(theme::icon::kUploadSimple);
    const std::string settings_glyph = glyph(theme::icon::kDotsThree);
    const std::string marker = glyph(theme::icon::kPushPin);
    // The empty check keeps "no project chosen" from ever matching a project's id.
    const bool filing = shown && !app.config.active_project.empty() && app.config.active_project == shown->id;
    const float spacing = 8;
    const float left = w::cursor(g).x + (shown ? 14 + spacing : 0);
    const float right = w::cursor(g).x + w::available_width(g);
    float buttons = w::button_size(g, import_glyph, import_style).x;
    if (shown) buttons += spacing + w::button_size(g, settings_glyph, settings_style).x;
    const w::TextStyle title_style{.size = 19, .strong = true, .family = w::script_family(title)};
    // With a project shown, the cursor at 10, a width of 300 and both buttons 28 wide, left is 32,
    // right is 310 and the buttons take 64, so the title gets 310 - 32 - 64 - 8 = 206. A pin 16
    // wide takes 24 more and leaves 182.
    float title_room = right - left - buttons - spacing;
    if (filing) title_room -= w::text_size(g, marker).x + spacing;
    const std::string shown_title = w::cut_to_width(g, title, title_style, std::max(0.0f, title_room));
    const w::Response title_label = w::label(g, shown_title, title_style);
    float used = title_label.rect.right();
    if (filing) {
        used = w::label(g, marker, {.color = p.primary}).rect.right();
        w::hover_text(g, i18n::tr("New recordings are filed here"));
    }
    // `used` is the right edge of what was really drawn, so a short title gets a wide gap. A title
    // that fills its 206 ends at 238, and the gap is 310 - 238 - 64 = 8, the minimum.
    w::space(g, std::max(spacing, right - used - buttons));
    if (w::button(g, import_glyph, import_style).clicked) import_recording_dialog(app);
    if (shown) {
        // True only in the frame of the click. button_menu is called in the other frames as well,
        // since an open menu has to be drawn again each time.
        const bool open_now = w::button(g, settings_glyph, settings_style).clicked;
        w::button_menu(g, "project-settings-menu", open_now, [&] { project_settings_menu(app, g, *shown); });
    }
}

// ---- Actions ----------------------------------------------------------------------------------------

void request_delete_meeting(App& app, const fs::path& folder) {
    // The list entry is preferred, which spares a read from disk. If the record cannot be loaded
    // either, the status stays empty and the jobs, the registry and the published state decide
    // alone.
    std::optional<model::MeetingStatus> status;
    if (const meeting::MeetingEntry* m = find_meeting(app, folder))
        status = m->meta.status;
    else if (auto loaded = meeting::load(folder))
        status = loaded->meta.status;
    if (meeting_busy(app, base::display(folder.filename()), status)) {
        toast_error(app, std::string(i18n::tr("This meeting is busy. Delete it when the recording or the processing is over.")));
        return;
    }
    app.confirm = DeleteMeeting{folder};
}

// Each branch is picked at compile time from the action's type. There is no final else, so a new
// kind of action without a branch compiles and does nothing.
void apply_list_action(App& app, const meetings::MeetingListAction& action) {
    namespace a = meetings::list_action;
    std::visit(
        [&](const auto& act) {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, a::Open>) {
                open_meeting(app, act.folder);
            } else if constexpr (std::is_same_v<T, a::Rename>) {
                open_meeting(app, act.folder);
                // Set after open_meeting, so that the request meets the page of the meeting just
                // opened.
                app.meeting_page.rename_requested = true;
            } else if constexpr (std::is_same_v<T, a::Process>) {
                start_meeting_job(app, act.folder, act.label, act.options);
            } else if constexpr (std::is_same_v<T, a::MoveToProject>) {
                request_meeting_write(app, {act.folder, jobs::meeting_write::Project{act.project}, {}});
            } else if constexpr (std::is_same_v<T, a::Export>) {
                // The same save dialog and export as the meeting header's Export menu.
                if (const meeting::MeetingEntry* m = find_meeting(app, act.folder))
                    export_with_dialog(app, *m, act.what, act.format);
                else if (auto loaded = meeting::load(act.folder))
                    export_with_dialog(app, *loaded, act.what, act.format);
                else
                    toast_error(app, loaded.error().full());
            } else if constexpr (std::is_same_v<T, a::ShowInFolder>) {
                // Without an opener nothing happens, and a failure to open the folder is dropped
                // without a message.
                if (app.services.opener) (void)app.services.opener->open_path(act.folder);
            } else if constexpr (std::is_same_v<T, a::Delete>) {
                request_delete_meeting(app, act.folder);
            } else if constexpr (std::is_same_v<T, a::RemoveAudio>) {
                app.confirm = RemoveAudio{act.folder};
            } else if constexpr (std::is_same_v<T, a::TranscribeAgain>) {
                app.confirm = TranscribeAgain{act.folder};
            }
        },
        action);
}

// Searches once and keeps the answer, a negative one included, because the row menu's facts ask
// for it repeatedly. A browser installed later goes unnoticed while the stored answer stands.
bool browser_found(App& app) {
    if (!app.browser_found) app.browser_found = !export_::find_browser().empty();
    return *app.browser_found;
}

// ---- The panel --------------------------------------------------------------------------------------

void meeting_list_panel(App& app, w::Gui& g) {
    const float width = w::available_width(g);
    // Stays empty when the filter names a project that app.projects does not hold. The header then
    // shows no project, while the rows are still filtered by that id.
    std::optional<project::Project> shown;
    if (app.meeting_list.project_filter)
        if (const project::Project* p = find_project(app, *app.meeting_list.project_filter)) shown = *p;
    // The 28 is the padding of 14 on both sides, so a panel 320 wide gives 292 of content. The
    // lower bound keeps the width positive in a very narrow panel.
    w::framed(g, {.id = "meeting-list-top", .padding = {14, 0}, .content_width = std::max(1.0f, width - 28), .limit_width = true}, [&] {
        w::add_space(g, 16);
        // The last callback dereferences `shown`, so it may run only while a project is shown.
        meetings::list_header(
            g, {.project = shown, .search_text = app.meeting_list.search_text, .focus_search = app.focus_search},
            [&](std::string_view label) { meeting_list_header_buttons(app, g, label, shown); },
            [&] { open_promises(app, g, shown->id); });
        w::add_space(g, 6);
    });
    const std::string query = meetings::search_query(app.meeting_list.search_text);
    // Refreshed only while there is a query, and before the rows are asked for, so that the filter
    // below works with the current cache and index version.
    if (!query.empty())
        meetings::refresh_search_index(app.meeting_list, {app.meetings, app.list_version, app.config.notes.templates, app.repaint});
    const std::vector<meetings::MeetingListRow>& rows = app.meeting_list.list_filter.rows(
        app.meetings, app.list_version, app.meeting_list.project_filter, query, app.meeting_list.search_cache, app.meeting_list.search_index_version);
    std::optional<std::string> selected;
    if (app.meeting_page.meeting) selected = app.meeting_page.meeting->id();
    std::optional<fs::path> open;
    std::optional<meetings::MeetingListAction> action;
    w::scroll_area(g, "meeting-list", w::available_height(g), [&] {
        w::framed(g, {.id = "meeting-list-frame", .padding = {10, 4}, .content_width = std::max(1.0f, width - 22), .limit_width = true}, [&] {
            meetings::meeting_list(
                g, {.rows = rows, .query = query, .selected = selected, .today = today()},
                [&](const meetings::MeetingListRow& row) { meeting_row_text(app, g, *row.meeting, row.snippet); },
                [&](const meetings::MeetingListRow& row, std::optional<meetings::MeetingListAction>& chosen) {
                    const meeting::MeetingEntry& m = *row.meeting;
                    // The busy state is worked out anew from the row's own status, so a meeting
                    // still being recorded counts as busy even without a job or registry entry.
                    meetings::meeting_context_menu(g,
                                                   {.meeting = m,
                                                    .busy = meeting_busy(app, m.meta.id, m.meta.status),
                                                    .projects = app.projects,
                                                    .formats = app.config.notes.templates,
                                                    .browser_found = browser_found(app)},
                                                   chosen);
                },
                open, action);
            // Placed inside the scroll area, so the note follows the last row and scrolls with the
            // list.
            if (const std::string unreadable = meetings::unreadable_meetings_text(app.unreadable_meetings);
                !unreadable.empty()) {
                w::add_space(g, 8);
                w::label(g, unreadable, {.color = theme::palette(g.dark()).weak_text, .size = w::kSmallSize, .wrap = true});
            }
        });
    });
    // The rows point into the list, which the actions below may reread: they are done with.
    if (open) {
        open_meeting(app, *open);
        // Uses the typed text without its outer spaces, not the derived query: "  budget " opens
        // the find at "budget", and a field holding only spaces opens none.
        if (const std::string typed = trimmed(app.meeting_list.search_text); !typed.empty()) open_find_at_text(app, typed);
    }
    if (action) apply_list_action(app, *action);
}

}  // namespace sorvik::ui::app
