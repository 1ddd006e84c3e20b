/*
 * Shows, hides and quits the window, opens and plays meetings, and keeps the lists, the settings
 * and the open meeting in step with the disk. A reread has two halves: read_lists works without
 * App and can run on a job, and apply_lists moves its result into App and raises list_version, by
 * which poll_list_reload recognises a read that was overtaken. app.config_mtime links reading and
 * saving, so that the window does not load back settings it has just written. For playback, the
 * remembered meeting id and the player's duration together tell whose audio is loaded.
 */
#include "ui/app/commands.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "export/audio_export.hpp"
#include "export/export.hpp"
#include "i18n/i18n.hpp"
#include "ui/app/meeting_writes.hpp"
#include "ui/app/frame.hpp"
#include "ui/app/toasts.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::ui::app {

namespace fs = std::filesystem;

namespace {

// A missing file gives nothing, like any other failure to read the time; read_lists compares that
// as a state of its own.
std::optional<fs::file_time_type> config_time() {
    std::error_code ec;
    const auto time = fs::last_write_time(config::path(), ec);
    if (ec) return std::nullopt;
    return time;
}

// The id is cleared together with the unload, so that play_from loads the tracks again instead of
// starting an emptied player.
void release_audio(App& app) {
    if (!app.playback.player) return;
    app.playback.player->pause();
    app.playback.player->unload();
    app.playback.meeting_id.reset();
}

}  // namespace

void hide_window(App& app, widgets::Gui& gui) {
    app.visible = false;
    gpu::set_window_shown(false);
    release_audio(app);
    // The search index is built again at the next search: a hidden window holds no meeting text.
    app.meeting_list.search_cache.clear();
    app.meeting_list.search_job.reset();
    app.meeting_list.search_indexed_list.reset();
    ++app.meeting_list.search_index_version;
    gui.viewport().set_visible(false);
}

void close_window(App& app, widgets::Gui& gui) {
    // The tray object can exist while no panel shows its icon, so the icon itself is asked.
    if (app.service.tray && app.service.tray->icon->shown()) {
        hide_window(app, gui);
        return;
    }
    util::log::get("sorvik::ui")->info("window closed: minimised, as no tray icon is shown");
    gui.viewport().minimise();
}

void show_minimised(App& app, widgets::Gui& gui) {
    app.visible = true;
    gpu::set_window_shown(true);
    gui.viewport().set_visible(true);
    gui.viewport().minimise();
}

// Undoes both hiding and minimising without asking which of them applies; the focus comes last,
// when there is a window on screen to take it.
void show_window(App& app, widgets::Gui& gui) {
    app.visible = true;
    gpu::set_window_shown(true);
    gui.viewport().set_visible(true);
    gui.viewport().unminimise();
    gui.viewport().focus();
}

void quit(App& app, widgets::Gui& gui) {
    // Set before the close request, so that its handling can tell quitting from an ordinary close.
    app.quitting = true;
    if (app.playback.player) app.playback.player->pause();
    gpu::stop_service(app.daemon_slot);
    gui.viewport().close();
}

void open_meeting(App& app, const fs::path& folder) {
    // Loaded before anything is changed: a folder that fails to load leaves the current meeting
    // and its audio as they were.
    auto view = meetings::load_meeting_view(folder, app.now());
    if (!view) return;
    const std::string id = view->id();
    app.meeting_page.meeting = std::move(view);
    const Playback& playback = app.playback;
    if (playback.player && playback.meeting_id && *playback.meeting_id != id && !playback.player->poll()) release_audio(app);
}

void play_from(App& app, double start, bool bounded, double end) {
    if (!app.meeting_page.meeting || !app.playback.player) return;
    const std::string id = app.meeting_page.meeting->id();
    // The id alone is not enough: without a duration the player has nothing loaded, whatever id is
    // remembered.
    if (app.playback.meeting_id != id || !app.playback.player->duration()) {
        const auto tracks = meeting::audio_tracks(app.meeting_page.meeting->entry);
        if (Status loaded = app.playback.player->load(export_::mix_list(tracks)); !loaded) {
            toast_error(app, fmt::format("{}: {}", i18n::tr("Cannot play the audio"), loaded.error().full()));
            return;
        }
        // Reached only after a successful load, so the id keeps naming what the player really
        // holds.
        app.playback.meeting_id = id;
    }
    if (bounded)
        app.playback.player->play_range(start, end);
    else
        app.playback.player->play_from(start);
    if (auto failure = app.playback.player->output_status()) toast_error(app, *failure);
}

void apply_play_request(App& app, const meetings::PlayRequest& request) {
    // A missing end makes the range unbounded, and the 0 put in its place is then not read.
    play_from(app, request.start, request.end.has_value(), request.end.value_or(0));
}

meetings::PlayerStripView player_strip_view(App& app) {
    meetings::PlayerStripView view;
    if (!app.meeting_page.meeting) return view;
    const std::optional<double> loaded = app.playback.player ? app.playback.player->duration() : std::nullopt;
    // Held means that the player has audio and that it is this meeting's. Otherwise the strip
    // takes its length from the record and leaves the position at its default.
    view.held = loaded && app.playback.meeting_id == app.meeting_page.meeting->id();
    if (view.held) {
        view.duration = *loaded;
        view.position = app.playback.player->position();
    } else {
        view.duration = app.meeting_page.meeting->entry.meta.duration_secs;
    }
    return view;
}

void open_meeting_by_ref(App& app, std::string_view reference) {
    auto found = meeting::resolve(app.config, reference);
    if (!found) return;
    // The page changes only once the reference has resolved, but before the load: if that fails,
    // the Meetings page shows with the previous meeting still open.
    app.page = Page::Meetings;
    open_meeting(app, found->dir);
}

ListsRead read_lists(const config::Config& config, std::optional<fs::file_time_type> config_mtime,
                     meeting::ListCache* cache) {
    ListsRead read;
    read.read_by = std::this_thread::get_id();
    // Taken before the file is read. A write that lands in between leaves the older time recorded,
    // so the next read sees a difference and loads again.
    const auto time = config_time();
    read.config_mtime = config_mtime;
    // Tests for a different time, not a newer one: with 10:00 remembered, a file restored with
    // 09:00 is loaded too. A file that has vanished also counts as changed, but no file before and
    // none now does not.
    const bool reload = time ? config_mtime != time : config_mtime.has_value();
    if (reload) {
        if (auto loaded = config::load()) read.config = std::move(*loaded);
        // Recorded even when the load failed: the settings in use stay, and the unreadable file is
        // tried again only after it changes.
        read.config_mtime = time;
    }
    // Freshly read settings apply at once to the meetings and the project order, so one read does
    // not mix new settings with lists made from old ones.
    const config::Config& now = read.config ? *read.config : config;
    meeting::MeetingList listed = cache ? meeting::list_all_counted(now, *cache) : meeting::list_all_counted(now);
    read.meetings = std::move(listed.meetings);
    read.unreadable = listed.unreadable;
    read.projects = project::list_all();
    project::sort_by_order(read.projects, now.project_order);
    return read;
}

void apply_lists(App& app, ListsRead read) {
    // Settings that came from the file end the fallback state, and save_settings may write again.
    if (read.config) {
        app.config = std::move(*read.config);
        app.config_fallback = false;
    }
    app.config_mtime = read.config_mtime;
    app.meetings = std::move(read.meetings);
    app.unreadable_meetings = read.unreadable;
    app.projects = std::move(read.projects);
    app.lists_read_by = read.read_by;
    ++app.list_version;
}

void reload_lists(App& app) {
    // No cache is passed, because a running job may be using the one in app.list_cache.
    apply_lists(app, read_lists(app.config, app.config_mtime, nullptr));
    app.last_list_reload = app.now();
}

bool poll_list_reload(App& app, widgets::Gui& gui) {
    if (app.list_job) {
        auto read = app.list_job->slot.take_result();
        if (!read) return false;
        // If a job starts at version 7 and a deletion calls reload_lists, the version becomes 8.
        // The job's read may still list the deleted meeting, so it is dropped.
        const bool current = app.list_job->from_version == app.list_version;
        app.list_job.reset();
        // The settings may have been saved by the window meanwhile: a read from before is stale.
        if (!current) return false;
        apply_lists(app, std::move(*read));
        reload_open_meeting(app);
        return true;
    }
    if (app.now() - app.last_list_reload <= kListReloadInterval) return false;
    // Counted from the start of a read, not its end. A slow read delays the next one, since the
    // branch above returns while list_job is set.
    app.last_list_reload = app.now();
    // The records read last go with the job and come back with its result; only one job at a time
    // holds them.
    app.list_job = ListJob{
        jobs::JobSlot<ListsRead>::spawn(gui.repaint(),
                                        [config = app.config, mtime = app.config_mtime,
                                         cache = app.list_cache](const jobs::ProgressFn&) {
                                            return read_lists(config, mtime, cache.get());
                                        }),
        app.list_version};
    return false;
}

void reload_open_meeting(App& app) {
    if (!app.meeting_page.meeting) return;
    // The window's own writes are read back once stored; until then the files are not another's.
    if (meeting_writes_pending(app)) return;
    meetings::MeetingView& view = *app.meeting_page.meeting;
    const meetings::FolderTimes times = meetings::folder_times(view.folder());
    bool changed = view.own_change || meetings::meeting_files_changed(view, times);
    // The documents are compared only when the first checks found no change and the folder is
    // still there.
    if (times.folder_exists && !changed) changed = meetings::documents_changed(view, meetings::current_documents(view));
    // The last argument gathers unfinished input: changed context drafts, a line being edited, a
    // naming in progress. A reload would replace the view that holds them.
    const meetings::ReloadDecision decision = meetings::reload_decision(
        changed, times.folder_exists, view.loaded_at, app.now(),
        meetings::context_edits_changed(view) || view.line_edit || view.naming);
    switch (decision) {
        case meetings::ReloadDecision::Close: app.meeting_page.meeting.reset(); return;
        case meetings::ReloadDecision::Unchanged:
        case meetings::ReloadDecision::Wait:
        case meetings::ReloadDecision::Held: return;
        case meetings::ReloadDecision::Reload: break;
    }
    // The files changed from outside (a job, another program): the undo list goes with the old
    // view, since writing its copies back would overwrite those newer files.
    auto fresh = meetings::load_meeting_view(view.folder(), app.now());
    // Must come before the assignment below, which destroys the meeting that view refers to.
    if (fresh) meetings::carry_page_state(view, *fresh);
    app.meeting_page.meeting = std::move(fresh);
}

TabChoice tab_choice(std::string_view text) {
    TabChoice c;
    if (text.empty()) return c;
    if (text == "projects") return {.page = Page::Projects};
    if (text == "setup") return {.page = Page::Setup};
    if (text == "ai") return {.page = Page::Ai};
    // An explicit false differs from leaving the field out: "settings" switches off a waiting
    // formats request, while "updates" leaves it as it is.
    if (text == "settings") return {.page = Page::Settings, .open_formats = false};
    if (text == "formats") return {.page = Page::Settings, .open_formats = true};
    if (text == "updates") return {.page = Page::Settings, .open_updates = true};
    // The prefix has 8 characters, so "project=abc" gives the filter "abc"; whether such a project
    // exists is not checked here.
    if (text.starts_with("project=")) return {.page = Page::Meetings, .project_filter = std::string(text.substr(8))};
    c.page = Page::Meetings;
    if (text == "transcript")
        c.tab = MeetingTab::Transcript;
    else if (text == "speakers")
        c.tab = MeetingTab::Speakers;
    else if (text == "files" || text == "context")
        c.tab = MeetingTab::ContextFiles;
    else if (text == "details")
        c.tab = MeetingTab::Details;
    else
        c.tab = MeetingTab::Notes;
    return c;
}

void apply_tab_argument(App& app, std::string_view text) {
    // Fields left empty change nothing: "transcript" sets the page and the tab but keeps the
    // project filter.
    const TabChoice c = tab_choice(text);
    if (c.page) app.page = *c.page;
    if (c.tab) app.meeting_page.tab = *c.tab;
    if (c.project_filter) app.meeting_list.project_filter = c.project_filter;
    if (c.open_formats) app.settings.open_formats = *c.open_formats;
    if (c.open_updates) app.open_updates = true;
}

FindPlace find_place(std::string_view needle, bool has_analysis, std::string_view notes,
                     const std::vector<std::string>& documents) {
    // The order of the checks is the priority. A needle missing from the notes but present in
    // documents 1 and 2 gives the Notes tab with document 1.
    if (has_analysis && notes.find(needle) != std::string_view::npos) return {MeetingTab::Notes, std::nullopt};
    for (std::size_t i = 0; i < documents.size(); ++i)
        if (documents[i].find(needle) != std::string::npos) return {MeetingTab::Notes, i};
    return {MeetingTab::Transcript, std::nullopt};
}

void open_find_at_text(App& app, std::string_view text) {
    if (!app.meeting_page.meeting) return;
    meetings::MeetingView& view = *app.meeting_page.meeting;
    const std::string needle = util::lowercase(text);
    auto notes = export_::render_markdown(view.entry, export_::ExportTarget::notes());
    // Notes that cannot be rendered count as empty text, and the search goes on to the documents.
    const std::string notes_lower = notes ? util::lowercase(*notes) : std::string();
    view.find.text = std::string(text);
    view.find.open = true;
    view.find.focus_requested = true;
    view.find.current = 0;
    view.find.scroll_to_current = true;
    std::vector<std::string> documents;
    for (const meetings::Document& d : view.documents) documents.push_back(util::lowercase(d.text));
    const FindPlace place = find_place(needle, view.analysis.has_value(), notes_lower, documents);
    app.meeting_page.tab = place.tab;
    // Assigned even when empty, so that a document selected earlier gives way to the place found.
    view.selected_document = place.document;
}

void save_settings(App& app) {
    if (app.config_fallback) {
        toast_error(app, fmt::format("{}: {}", i18n::tr("Could not save settings"),
                                     i18n::tr("the settings file could not be read, so Sorvik will not write over it. "
                                              "Fix or remove config.toml and try again.")));
        return;
    }
    if (auto saved = config::save(app.config); !saved)
        toast_error(app, fmt::format("{}: {}", i18n::tr("Could not save settings"), saved.error().full()));
    // The window's own write changes the file's time; recording it keeps the next read_lists from
    // loading the settings back.
    app.config_mtime = config_time();
}

}  // namespace sorvik::ui::app
