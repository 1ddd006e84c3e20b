/*
 * Lays out the main area of the window for a frame and carries out what the open meeting's page
 * asks for. central_area turns the page, the free width and the pending flags into a route, stores
 * it back in App and draws that layout. The meeting page hands back requests step by step while it
 * draws; apply_page_step turns them into changes of App, questions for the confirmation dialog,
 * queued writes or jobs. File dialogs block, so they run on jobs that hold copies of the meeting
 * and settings, and their results come back through slots kept in App.
 */
#include "ui/app/central.hpp"
#include "ui/app/edit_actions.hpp"
#include "ui/meetings/find_bar.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "i18n/i18n.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/header.hpp"
#include "ui/meetings/page.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/meeting_list.hpp"
#include "ui/app/meeting_writes.hpp"
#include "ui/app/pages.hpp"
#include "ui/app/projects_page.hpp"
#include "ui/app/player_bar.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
using export_::ExportFormat;

namespace {

// Values of `settings.tab`, the Settings page's own tab number. They have to agree with the
// numbers that page uses, or a jump from elsewhere lands on the wrong tab.
constexpr std::uint8_t kTabAiNotes = 3;
constexpr std::uint8_t kTabDocuments = 4;
constexpr std::uint8_t kTabPermissions = 6;
constexpr std::uint8_t kTabAbout = 7;

}  // namespace

// Works on plain values and changes nothing itself: central_area passes in the state and writes
// the answer back.
CentralRoute central_route(Page page, float available_width, bool meeting_open, bool show_formats, bool show_updates,
                           std::uint8_t settings_tab) {
    CentralRoute route{.page = page, .settings_tab = settings_tab, .show_formats = show_formats};
    switch (page) {
        case Page::Setup:
        case Page::Ai:
        case Page::Settings:
            // The tests run from weakest to strongest, as each later one overwrites the tab. With
            // page Ai and both flags set, the tab goes 4, then 7, then 3, and show_formats still
            // comes back false.
            if (route.show_formats) {
                route.show_formats = false;
                route.settings_tab = kTabDocuments;
            }
            // Not used up here as show_formats is: the route does not carry this flag, so page
            // Settings gets tab 7 on each call while it is set.
            if (show_updates) route.settings_tab = kTabAbout;
            if (page == Page::Setup) route.settings_tab = kTabPermissions;
            if (page == Page::Ai) route.settings_tab = kTabAiNotes;
            // Setup and Ai only choose a tab and then become Settings. If the page stayed Ai, the
            // next frame would force tab 3 again and the user could not switch to another one.
            route.page = Page::Settings;
            route.layout = CentralLayout::Settings;
            return route;
        case Page::Meetings:
            // A width of exactly kTwoColumnWidth already gets two columns. show_formats passes
            // through unchanged here, so the wish waits until a settings page is routed.
            if (available_width >= kTwoColumnWidth)
                route.layout = CentralLayout::TwoColumns;
            else
                route.layout = meeting_open ? CentralLayout::MeetingOnly : CentralLayout::ListOnly;
            return route;
        case Page::Projects: break;
    }
    route.layout = CentralLayout::Projects;
    return route;
}

// Expects the panels at the left and right edges to have taken their space already, since the
// layout is chosen from what they leave free.
void central_area(App& app, w::Gui& gui) {
    const theme::Palette& colours = theme::palette(gui.dark());
    const w::Gui::PanelSpace& space = gui.panel_space();
    // Measured before the meeting list's own side panel is added below, so kTwoColumnWidth is
    // compared with the room for both columns together.
    const float available = gui.display_size().x - space.left - space.right;
    const CentralRoute route = central_route(app.page, available, app.meeting_page.meeting.has_value(),
                                             app.settings.open_formats, app.open_updates, app.settings.tab);
    // Stored before drawing, so the settings page already sees the final tab in this frame and the
    // one-time formats wish is not applied again in the next.
    app.page = route.page;
    app.settings.tab = route.settings_tab;
    app.settings.open_formats = route.show_formats;
    switch (route.layout) {
        case CentralLayout::Settings:
            w::central_panel(gui, {.fill = colours.background}, [&] { settings_central(app, gui); });
            return;
        case CentralLayout::Projects:
            w::central_panel(gui, {.fill = colours.background}, [&] { project_page(app, gui); });
            return;
        case CentralLayout::ListOnly:
            w::central_panel(gui, {.fill = colours.background}, [&] { meeting_list_panel(app, gui); });
            return;
        case CentralLayout::MeetingOnly:
            w::central_panel(gui, {.fill = colours.background, .margins = w::Margins::both(18, 14)}, [&] {
                if (w::icon_button(gui, "\uE138", i18n::tr("Meetings"), {.id = "back-to-meetings"}).clicked) {
                    // The layout was chosen before the click, so this frame's panel stays without
                    // a meeting; the next route sees none open and shows the list. Returning at
                    // once keeps meeting_page from running after the reset.
                    app.meeting_page.meeting.reset();
                    return;
                }
                meeting_page(app, gui);
            });
            return;
        case CentralLayout::TwoColumns:
            w::side_panel(gui,
                          {.id = "meeting-list-panel", .width = kMeetingListWidth, .fill = colours.background,
                           .min_width = kMeetingListMinWidth, .max_width = kMeetingListMaxWidth, .edge = colours.border},
                          [&] { meeting_list_panel(app, gui); });
            w::central_panel(gui, {.fill = colours.background, .margins = {.left = 26, .right = 18, .top = 16, .bottom = 10}}, [&] {
                if (app.meeting_page.meeting)
                    meeting_page(app, gui);
                else
                    w::empty_state(gui, "\uE16E", i18n::tr("Select a meeting"),
                                   i18n::tr("Your recordings, transcripts and notes appear here."));
            });
            return;
    }
}

namespace {

// Where the player is in the open meeting's audio; -1 while it holds another meeting's or none.
meetings::TranscriptInput transcript_playback(App& app) {
    meetings::TranscriptInput playback{.follow = app.meeting_page.follow_playback};
    const auto& view = app.meeting_page.meeting;
    player::Player* p = app.playback.player.get();
    // Leaves the default position and only the follow flag when there is no player, no open
    // meeting, another meeting's audio, or a duration not yet known.
    if (!p || !view || app.playback.meeting_id != view->id() || !p->duration()) return playback;
    playback.position = p->position();
    playback.playing = p->poll();
    return playback;
}

// The file picker blocks, so it runs on a job with a copy of the meeting; the files are copied
// there too and the toast counts the copies that worked.
void attach_files_dialog(App& app, const meeting::MeetingEntry& entry) {
    app.job_messages.push_back(JobMessage::spawn(
        app.repaint, [dialogs = app.services.dialogs, entry](const jobs::ProgressFn&) -> Result<std::string> {
            auto chosen = dialogs->open_files({.multiple = true});
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            if (chosen->empty()) return std::string();
            std::size_t attached = 0;
            // A file that fails is skipped without stopping the rest: three chosen files with one
            // failure give "2 file(s) attached".
            for (const std::filesystem::path& file : *chosen)
                if (meeting::attach_files(entry, file)) ++attached;
            return i18n::tr_args("{n} file(s) attached. Rewrite the notes to use them.",
                                 {{"n", std::to_string(attached)}});
        }));
}

}  // namespace

void meeting_page(App& app, w::Gui& gui) {
    // Runs before the page input is built, because a finished example document can start a meeting
    // job, and `busy` below is worked out after that.
    take_example_document(app);
    meetings::MeetingPageScreen& screen = app.meeting_page;
    if (!screen.meeting) return;
    // A copy, so the id does not depend on the open meeting staying in place.
    const std::string id = screen.meeting->id();
    std::optional<std::uint64_t> size;
    if (const auto it = app.meeting_list.meeting_sizes.find(screen.meeting->entry.meta.id); it != app.meeting_list.meeting_sizes.end())
        size = it->second;
    // The page works on a byte and App keeps the enum. This local is the link between them and is
    // copied in both directions around each step.
    auto tab = static_cast<std::uint8_t>(screen.tab);
    meetings::PageInput input{.view = *screen.meeting,
                              .tab = tab,
                              .projects = app.projects,
                              .size = size,
                              .busy = meeting_busy(app, id, screen.meeting->entry.meta.status),
                              .activity = activity::get(id),
                              .notes = &app.config.notes,
                              .playback = transcript_playback(app),
                              .configured_provider = app.config.llm.provider,
                              .formats = app.config.notes.templates,
                              .browser_found = browser_found(app),
                              .start_renaming = &screen.rename_requested,
                              .show_chapters = &screen.show_chapters,
                              .player_bar = [&] { player_bar(app, gui); }};
    meetings::meeting_page(gui, input, [&](meetings::PageStep step, meetings::PageRequests& requests) {
        // The page's own tab change goes into App first, so that a request in the same step, such
        // as opening Details, overrides it. The result is then copied back for the rest of the
        // page.
        screen.tab = static_cast<MeetingTab>(tab);
        const bool go_on = apply_page_step(app, step, requests);
        tab = static_cast<std::uint8_t>(screen.tab);
        return go_on;
    });
    // Picks up a tab change the page made after its last step.
    screen.tab = static_cast<MeetingTab>(tab);
}

// Called in the middle of drawing, once for each step the page reports. A false result stops the
// page, which matters because its input refers to the open meeting: it is returned when no meeting
// is open or the window leaves for the settings.
bool apply_page_step(App& app, meetings::PageStep step, meetings::PageRequests& r) {
    using meetings::PageStep;
    if (!app.meeting_page.meeting) return false;
    // Taken as a copy up front, so the requests below keep a valid folder whatever happens to the
    // open meeting.
    const std::filesystem::path folder = app.meeting_page.meeting->folder();
    switch (step) {
        case PageStep::Header:
            if (r.rename_title) app.meeting_page.rename_requested = true;
            if (r.confirm_transcribe_again) app.confirm = TranscribeAgain{folder};
            if (r.details_tab_request) app.meeting_page.tab = MeetingTab::Details;
            if (r.manage_formats) {
                app.page = Page::Settings;
                // Only leaves a wish: the next frame's central_route turns it into the Documents
                // tab and clears it.
                app.settings.open_formats = true;
                return false;
            }
            if (r.format_from_example) pick_example_document(app);
            return app.meeting_page.meeting.has_value();
        case PageStep::Banner:
            if (r.dismiss_error) request_meeting_write(app, {folder, jobs::meeting_write::DismissError{}, {}});
            return true;
        case PageStep::Progress:
            if (r.fix_ai_connection) {
                // The next frame's route maps this page to the AI tab of the settings. A meeting
                // without a stored error passes an empty text on to the provider lookup.
                app.page = Page::Ai;
                app.point_out_providers =
                    meetings::providers_to_point_out(app.meeting_page.meeting->entry.meta.error.value_or(""));
            }
            return true;
        case PageStep::Tabs:
            if (r.notes_language_request) {
                // The request holds one of two things: a bool switches between the original and
                // the translation, a text names the language to show. Only the second resets the
                // translation state, and both are saved.
                if (const bool* original = std::get_if<bool>(&*r.notes_language_request)) {
                    app.config.notes.show_original = *original;
                } else {
                    app.config.notes.language = std::get<std::string>(*r.notes_language_request);
                    // A new choice tries that language afresh: stored file first, else a job.
                    if (app.meeting_page.meeting) {
                        app.meeting_page.meeting->translation_error.reset();
                        app.meeting_page.meeting->translation_wish.reset();
                    }
                }
                save_settings(app);
            }
            // Refused with a message while the meeting is recorded or processed.
            if (r.confirm_delete) request_delete_meeting(app, folder);
            return true;
        case PageStep::Chapters:
            if (r.chosen_chapter) {
                meetings::set_pending_chapter(*app.meeting_page.meeting, *r.chosen_chapter);
                const auto& analysis = app.meeting_page.meeting->analysis;
                // The chapter is marked as pending in any case, but the player moves only if it
                // holds this meeting's audio and the index exists. With 4 chapters, index 4 fails
                // the size test and nothing is sought.
                if (analysis && *r.chosen_chapter < analysis->chapters.size() && app.playback.meeting_id &&
                    *app.playback.meeting_id == app.meeting_page.meeting->id() && app.playback.player)
                    app.playback.player->seek(analysis->chapters[*r.chosen_chapter].start);
            }
            return true;
        // The remaining requests are handled below, after the whole page has been drawn.
        case PageStep::End: break;
    }
    // App keeps a single open question, so each assignment to `confirm` replaces the one before
    // it.
    if (r.remove_audio_request) app.confirm = RemoveAudio{*r.remove_audio_request};
    if (r.delete_document) app.confirm = DeleteDocument{folder, *r.delete_document};
    if (r.clipboard_text && app.services.clipboard) {
        if (Status copied = app.services.clipboard->set_text(*r.clipboard_text); !copied) {
            toast_error(app, copied.error().full());
            // Drops the page's message when copying failed, so the user does not read a success
            // next to the error. This is why the clipboard comes before the toast.
            r.toast_text.reset();
        }
    }
    if (r.show_chapter && app.meeting_page.meeting) {
        meetings::set_pending_chapter(*app.meeting_page.meeting, *r.show_chapter);
        app.meeting_page.tab = MeetingTab::Transcript;
    }
    if (r.remove_file_request) app.confirm = RemoveAttachment{*r.remove_file_request};
    if (r.open_file && app.services.opener) (void)app.services.opener->open_path(*r.open_file);
    if (r.attach_files_request && app.services.dialogs) attach_files_dialog(app, app.meeting_page.meeting->entry);
    if (r.toast_text) toast(app, *r.toast_text);
    for (meetings::TranscriptEdit& edit : r.edits) {
        // Removing the found text, or replacing a single character inside many words, asks first.
        if (const auto* replace = std::get_if<meetings::ReplaceEverywhere>(&edit);
            replace && meetings::replace_needs_confirm(*replace)) {
            app.confirm = ConfirmReplace{folder, replace->find, replace->replacement, replace->remember};
            // Holds back only this edit; the others in the list are still applied, in their order.
            continue;
        }
        apply_edit_action(app, std::move(edit));
    }
    for (jobs::MeetingWrite& write : r.writes) request_meeting_write(app, std::move(write));
    if (r.open_link && app.services.opener)
        if (Status opened = app.services.opener->open_link(*r.open_link); !opened) toast_error(app, opened.error().full());
    if (r.play_request) apply_play_request(app, *r.play_request);
    if (r.export_request && app.meeting_page.meeting)
        export_with_dialog(app, app.meeting_page.meeting->entry, r.export_request->target, r.export_request->format);
    if (r.audio_export_request && app.meeting_page.meeting && app.services.dialogs) {
        // Copied because the job goes on after this call, when the meeting may be closed or
        // reread.
        const meeting::MeetingEntry entry = app.meeting_page.meeting->entry;
        const bool m4a = r.audio_export_request->format == meetings::AudioFormat::M4a;
        if (r.audio_export_request->separate_tracks) {
            app.job_messages.push_back(JobMessage::spawn(
                app.repaint, [dialogs = app.services.dialogs, entry, m4a,
                              title = std::string(i18n::tr("Choose a folder for the audio files"))](
                                 const jobs::ProgressFn&) -> Result<std::string> {
                    auto folder = dialogs->pick_folder(title);
                    if (!folder) return std::unexpected(std::move(folder.error()));
                    // The outer value is the dialog's success, the inner one the choice: an empty
                    // inner value means cancelled and ends the job with an empty text.
                    if (!*folder) return std::string();
                    return jobs::export_tracks_job(entry, **folder, m4a);
                }));
        } else {
            // Built here and copied into the job. The suggested name and the filter follow the
            // same flag: with m4a false the name ends in "wav" and the filter is "*.wav".
            platform::SaveFileRequest request{
                .file_name = export_::sanitize_file_name(meeting::display_title(entry), m4a ? "m4a" : "wav"),
                .filters = {m4a ? platform::FileFilter{"M4A (.m4a)", {"*.m4a"}} : platform::FileFilter{"WAV (.wav)", {"*.wav"}}}};
            app.job_messages.push_back(JobMessage::spawn(
                app.repaint, [dialogs = app.services.dialogs, entry, m4a, request](const jobs::ProgressFn&) -> Result<std::string> {
                    auto path = dialogs->save_file(request);
                    if (!path) return std::unexpected(std::move(path.error()));
                    if (!*path) return std::string();
                    return jobs::export_audio_job(entry, **path, m4a);
                }));
        }
    }
    if (r.run_request && app.meeting_page.meeting) start_meeting_job(app, folder, r.run_request->label, r.run_request->options);
    // One translation at a time: a request that comes while a job is held is dropped, since
    // starting another would replace its slot.
    if (r.translate_notes && app.meeting_page.meeting && !app.meeting_page.meeting->translation_job)
        start_translation(app, *r.translate_notes);
    return true;
}

// Needs an open meeting, which it does not check itself. The job is stored in the meeting's view
// with its language and the analysis' modification time at the start, and it works on a cloned
// configuration, so later changes of the settings do not reach it.
void start_translation(App& app, const std::string& language) {
    meetings::MeetingView& view = *app.meeting_page.meeting;
    view.translation_job = meetings::TranslationJob{
        language, view.analysis_modified,
        jobs::JobSlot<Result<model::Analysis>>::spawn(
            app.repaint, [config = config::clone_config(app.config), entry = view.entry, language](const jobs::ProgressFn&) {
                return jobs::translate_job(config, entry, language);
            })};
}

platform::FileFilter export_filter(ExportFormat format) {
    const std::string ext(export_::extension(format));
    // Also the answer for a value outside the enum. The switch has no default case, so compilers
    // that warn about unhandled enumerators point out a format added later.
    std::string_view name = "Markdown (.md)";
    switch (format) {
        case ExportFormat::Markdown: name = "Markdown (.md)"; break;
        case ExportFormat::Text: name = "Text (.txt)"; break;
        case ExportFormat::Word: name = "Word (.docx)"; break;
        case ExportFormat::Pdf: name = "PDF"; break;
        case ExportFormat::Html: name = "HTML"; break;
        case ExportFormat::Srt: name = "Subtitles (.srt)"; break;
        case ExportFormat::WebVtt: name = "WebVTT (.vtt)"; break;
        case ExportFormat::Json: name = "JSON"; break;
    }
    // The pattern comes from export_::extension and the label is written by hand above, so a
    // changed extension needs both places.
    return {std::string(name), {"*." + ext}};
}

platform::SaveFileRequest export_dialog_request(const meeting::MeetingEntry& meeting,
                                                const export_::ExportTarget& target, ExportFormat format,
                                                const config::NotesConfig& notes) {
    return {.file_name = export_::export_file_name(meeting, target, format, notes), .filters = {export_filter(format)}};
}

void export_with_dialog(App& app, const meeting::MeetingEntry& meeting, const export_::ExportTarget& target,
                        ExportFormat format) {
    if (!app.services.dialogs) return;
    // Built before the job starts, because it reads the settings in App; the job then owns the
    // finished request.
    platform::SaveFileRequest request = export_dialog_request(meeting, target, format, app.config.notes);
    app.job_messages.push_back(JobMessage::spawn(
        app.repaint, [dialogs = app.services.dialogs, meeting, target, format,
                      request = std::move(request)](const jobs::ProgressFn&) -> Result<std::string> {
            auto path = dialogs->save_file(request);
            if (!path) return std::unexpected(std::move(path.error()));
            // A cancelled dialog: an empty text, which the window does not show.
            if (!*path) return std::string();
            return jobs::export_document_job(meeting, target, format, **path);
        }));
}

// The first filter offers all the known document types at once, the second lets the user pick a
// file of another type.
platform::OpenFileRequest example_document_request() {
    std::vector<std::string> patterns;
    for (std::string_view ext : {"docx", "doc", "pdf", "md", "markdown", "txt", "rtf", "odt", "html", "htm", "pages",
                                 "pptx", "xlsx"})
        patterns.push_back("*." + std::string(ext));
    return {.title = std::string(i18n::tr("Choose a document you sent before (minutes, report, email…)")),
            .filters = {{std::string(i18n::tr("Documents")), std::move(patterns)},
                        {std::string(i18n::tr("All files")), {"*"}}}};
}

void pick_example_document(App& app) {
    // One example at a time: the slot stays filled until take_example_document empties it, and
    // further requests are ignored until then.
    if (app.meeting_page.example_job || !app.services.dialogs) return;
    app.meeting_page.example_job = jobs::JobSlot<Result<std::optional<config::NoteTemplate>>>::spawn(
        app.repaint, [dialogs = app.services.dialogs, formats = app.config.notes.templates](
                         const jobs::ProgressFn&) -> Result<std::optional<config::NoteTemplate>> {
            auto chosen = dialogs->open_files(example_document_request());
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            // Three outcomes travel through the slot: a failure, an empty value for a cancelled
            // dialog, or the new format.
            if (chosen->empty()) return std::optional<config::NoteTemplate>();
            auto made = templates::template_from_example(chosen->front(), formats);
            if (!made) return std::unexpected(std::move(made.error()));
            return std::optional<config::NoteTemplate>(std::move(*made));
        });
}

// Polls the job without waiting: it returns at once while there is no result. meeting_page calls
// it at its start, so an answer is taken up when that page is next drawn.
void take_example_document(App& app) {
    if (!app.meeting_page.example_job) return;
    auto answer = app.meeting_page.example_job->take_result();
    if (!answer) return;
    // Emptied before the outcome is looked at, so a failure or a cancelled dialog also leaves the
    // way free for the next pick.
    app.meeting_page.example_job.reset();
    if (!*answer) {
        toast_error(app, fmt::format("{}: {}", i18n::tr("Could not read the document"), answer->error().full()));
        return;
    }
    // The first star opens the finished result, the second the success, the third the format. An
    // empty value here is a cancelled dialog and needs no message.
    if (!**answer) return;
    const config::NoteTemplate made = ***answer;
    // Added and saved before the job below is started, because that job names the format only by
    // its id.
    app.config.notes.templates.push_back(made);
    save_settings(app);
    toast(app, i18n::tr_args("New format “{name}” saved — rename or adjust it in Settings → Document formats.",
                             {{"name", made.name}}));
    // Without an open meeting the new format is still kept; only the writing of a document with it
    // is left out.
    if (!app.meeting_page.meeting) return;
    pipeline::ProcessOptions options{.documents = std::vector<std::string>{made.id}, .documents_only = true};
    start_meeting_job(app, app.meeting_page.meeting->folder(), i18n::tr_args("Writing “{name}”", {{"name", made.name}}),
                      options);
}

}  // namespace sorvik::ui::app
