/*
 * Draws the meeting page from top to bottom and hands control to the caller's step handler between
 * its parts. One PageRequests, filled first with the facts of the meeting, passes through every
 * part, collects what the user asks for and is given to the handler at each step. When the handler
 * returns false, the frame ends there and later parts are not drawn. Results of drawing, such as
 * the number of matches found, are read back after the body, and the dialogs come last because
 * they may reload or reset what the body was drawn from.
 */
#include "ui/meetings/page.hpp"
#include "ui/meetings/find_bar.hpp"
#include "ui/meetings/line_editing.hpp"
#include "ui/find/find.hpp"

#include <system_error>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/meetings/chapter_menu.hpp"
#include "ui/meetings/chapters.hpp"
#include "ui/meetings/date_editor.hpp"
#include "ui/meetings/header.hpp"
#include "ui/meetings/notes_toolbar.hpp"
#include "ui/meetings/notes_view.hpp"
#include "ui/meetings/progress.hpp"
#include "ui/meetings/tab_bodies.hpp"
#include "ui/meetings/tabs.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// The 380-pt content plus the frame's 16-pt padding on each side, 412 in all. date_dialog centres
// by this number, so it has to change together with that padding.
constexpr float kDateDialogWidth = 380 + 2 * 16;
// The player strip: its 34-pt play button within 8-pt margins and a 1-pt border.
constexpr float kPlayerStripHeight = 34 + 2 * 8 + 2;

// The written documents by their format ids (their names).
std::vector<std::string> document_ids(const MeetingView& view) {
    std::vector<std::string> ids;
    for (const Document& d : view.documents) ids.push_back(d.name);
    return ids;
}

// A stored error stays hidden while an activity is running, so an old failure is not shown beside
// a new attempt. A finished activity does not hide it.
bool error_banner_shown(const model::MeetingMeta& meta, const std::optional<activity::ActivitySnapshot>& activity) {
    return meta.error && !meta.error->empty() && !(activity && !activity->finished);
}

// The notes settings of the page: the caller's, or the defaults when it passed none.
const config::NotesConfig& notes_settings(const PageInput& input) {
    // Static because a reference to it is returned and kept in the inputs of the notes and the
    // toolbar; a local object would be gone by then.
    static const config::NotesConfig kDefaults;
    return input.notes ? *input.notes : kDefaults;
}

void notes_body(w::Gui& g, PageInput& input, bool has_transcript, PageRequests& requests) {
    // Busy is taken from the requests rather than from the input, because there it also covers a
    // running activity.
    NotesInput notes{.view = input.view, .notes = notes_settings(input),
                     .has_transcript = has_transcript, .busy = requests.busy, .browser_found = input.browser_found};
    notes_view(g, notes, requests);
}

void date_dialog(w::Gui& g, MeetingView& view, const theme::Palette& colours, PageRequests& requests) {
    if (!view.date_edit) return;
    // Parsed once per frame, so the editor and the saving below work with the same date.
    const std::optional<filedate::FoundDate> parsed = parse_meeting_date(view.date_edit->text);
    DateEditorOutput output;
    const w::Vec2 display = g.display_size();
    // Centred across, with the top edge 120 points above the middle: a 1000 by 800 display gives
    // 294 and 280. On a small display both stop at 0, so the dialog's corner stays visible.
    const w::Vec2 offset{std::max(0.0F, (display.x - kDateDialogWidth) / 2), std::max(0.0F, display.y / 2 - 120)};
    w::floating_area(g, {.id = "meeting-date", .corner = w::Corner::TopLeft, .offset = offset}, [&] {
        w::framed(g, {.id = "meeting-date-frame", .fill = colours.card, .border = colours.border, .border_width = 1,
                      .rounding = 12, .padding = {16, 14}},
                  [&] { date_editor(g, view.entry.meta, *view.date_edit, parsed, colours, output); });
    });
    // Runs after the dialog is drawn, since a reload replaces the view's data that the editor was
    // reading.
    const DateSaved saved = apply_date_editor(view.entry, parsed, output, view.analysis.has_value());
    if (saved.close) view.date_edit.reset();
    if (saved.reload) reload_meeting_view(view, g.now());
    if (saved.message) requests.toast_text = saved.message;
}

}  // namespace

PageRequests page_facts(const MeetingView& view, bool busy, const std::optional<activity::ActivitySnapshot>& activity) {
    PageRequests facts;
    // An activity that is present but finished does not make the meeting busy.
    facts.busy = busy || (activity && !activity->finished);
    facts.recording = view.entry.meta.status == model::MeetingStatus::Recording;
    facts.has_audio = !meeting::audio_tracks(view.entry).empty();
    std::error_code ec;
    // With the error code passed, a failed check reads as no file instead of throwing.
    facts.has_raw_transcript = std::filesystem::exists(meeting::raw_transcript_path(view.entry), ec);
    return facts;
}

void meeting_page(w::Gui& g, PageInput& input, const StepHandler& apply) {
    MeetingView& view = input.view;
    const theme::Palette& colours = theme::palette(g.dark());
    PageRequests requests = page_facts(view, input.busy, input.activity);
    if (view.analysis) requests.current_chapter = current_chapter(view.analysis->chapters, input.playback.position);
    // A copy, because the project choice and the step handler can change view.entry during the
    // frame. The header and the error banner keep drawing from one unchanged state.
    const meeting::MeetingEntry snapshot = view.entry;
    const std::string meeting_id = view.id();

    // Header rows.
    const bool has_transcript =
        requests.has_raw_transcript || std::filesystem::exists(meeting::transcript_path(view.entry));
    // Gives the reference below something to bind to when the caller passed no flag; what is
    // written to it is lost with the frame.
    bool no_rename = false;
    // An empty backend choice is passed on as no choice at all, not as an empty name.
    HeaderActionsInput actions{
        .view = view,
        .start_renaming = input.start_renaming ? *input.start_renaming : no_rename,
        .write_notes_label = notes_caption(view.analysis.has_value()),
        .write_notes_enabled = can_write_up(requests.busy, requests.recording, requests.has_raw_transcript,
                                            requests.has_audio),
        .actions_enabled = !requests.busy && !requests.recording,
        .ai_choice = view.backend_choice.empty() ? std::nullopt : std::optional<std::string>(view.backend_choice),
        .configured_provider = input.configured_provider,
        .formats = input.formats,
        .browser_found = input.browser_found,
        .export_facts = {.has_analysis = view.analysis.has_value(),
                         .documents = document_ids(view),
                         .has_transcript = has_transcript,
                         .audio_tracks = meeting::audio_tracks(view.entry).size()},
        .more = {.actions_enabled = !requests.busy && !requests.recording,
                 .has_audio = requests.has_audio,
                 .has_raw_transcript = requests.has_raw_transcript}};
    header_actions(g, actions, colours, requests);
    HeaderOutput header;
    meeting_header(g, snapshot, requests.recording, input.projects, input.size, colours, requests, header);
    // The dialog itself is drawn at the end of this same frame, unless a step ends the frame
    // first.
    if (header.open_date) view.date_edit = header.open_date;
    if (header.project_choice) {
        // Acts at once; a failure shows the stored project again after the next reload.
        if (meeting::update_project(view.entry, *header.project_choice)) note_own_change(view);
    }
    if (!apply(PageStep::Header, requests)) return;

    // Error banner.
    if (error_banner_shown(snapshot.meta, input.activity)) {
        w::space(g, 4);
        w::framed(g, {.id = "error-banner", .fill = colours.danger_tint, .rounding = 10, .padding = {10, 10}},
                  [&] { ai_problem_banner(g, colours, *snapshot.meta.error, requests); });
        // This step is announced only when the banner was drawn, so a handler cannot count on it
        // in each frame.
        if (!apply(PageStep::Banner, requests)) return;
    }

    // Progress panel.
    if (progress_panel_shown(input.activity, g.now())) {
        // Relies on progress_panel_shown being true only when there is an activity.
        const activity::ActivitySnapshot& entry = *input.activity;
        // Both flags carry the meeting's id, so opening the details or the stop question in one
        // meeting leaves the others alone.
        bool& details = g.flag("progress-details:" + meeting_id, false);
        bool& confirm = g.flag("progress-confirm-stop:" + meeting_id, false);
        // The panel works on copies, which are written back below. The stop question is dropped
        // once the run has finished or a stop is already requested, so it cannot linger into a
        // later run.
        ProgressFlags flags{details, confirm && !entry.finished && !entry.cancel_requested, view.show_live_output};
        w::space(g, 6);
        ProgressActions asked;
        w::framed(g, {.id = "progress-panel", .fill = colours.card, .border = colours.border, .border_width = 1,
                      .rounding = 12, .padding = {14, 8}},
                  [&] { asked = progress_panel(g, entry, flags, colours); });
        details = flags.details_open;
        confirm = flags.confirm_stop;
        view.show_live_output = flags.show_live_output;
        if (asked.set_paused) activity::set_paused(meeting_id, *asked.set_paused);
        if (asked.cancel) activity::cancel(meeting_id);
        // Redraws four times a second while the run goes on, so the panel advances without any
        // input from the user.
        if (!entry.finished) g.repaint_after(std::chrono::milliseconds(250));
    }
    // Announced whether or not the panel was drawn, unlike the banner's step.
    if (!apply(PageStep::Progress, requests)) return;

    // Find frame.
    w::space(g, 8);
    // Replacing needs a loaded transcript that neither a run nor a recording is working on.
    // Otherwise the replace bar is hidden, though its open flag is kept.
    const bool replacing_allowed = view.transcript.has_value() && !requests.busy && !requests.recording;
    if (view.find.open) {
        w::framed(g, {.id = "find-frame", .fill = colours.card, .border = colours.border, .border_width = 1,
                      .rounding = 10, .padding = {8, 4}},
                  [&] {
                      find_bar(g, view.find, replacing_allowed, colours);
                      // The open flag is tested again because find_bar, just above, may have
                      // closed the bar in this frame.
                      if (view.find.open && view.find.replace_open && replacing_allowed)
                          replace_bar(g, view.find, colours, requests);
                  });
        w::space(g, 6);
    }

    // Tabs row.
    requests.wide = w::available_width(g) >= kWidePage;
    // The chapters toggle of the toolbar and the panel it shows: the caller's, or the page's own
    // for this frame when it passed none.
    bool no_chapters = false;
    bool& show_chapters = input.show_chapters ? *input.show_chapters : no_chapters;
    ToolbarInput tools{.tab = input.tab,
                       .view = view,
                       .notes = notes_settings(input),
                       .show_chapters = show_chapters,
                       .wide = requests.wide,
                       .current_chapter = requests.current_chapter,
                       .busy = requests.busy,
                       .browser_found = input.browser_found};
    // The toolbar's input copied the tab before the click was known. In the frame of the click the
    // toolbar therefore still belongs to the old tab, while the body below already shows the new
    // one.
    if (const auto clicked = meeting_tabs(g, input.tab, colours,
                                          [&](float used) { notes_view_body(g, tools, used, requests); }))
        input.tab = *clicked;
    if (!apply(PageStep::Tabs, requests)) return;
    w::separator(g);

    // The chapters panel beside the transcript, then the tab body.
    find::set_find_state(view.find.open ? std::string_view(view.find.text) : std::string_view(), view.find.current,
                         view.find.scroll_to_current);
    // Cleared as soon as it is handed over, so the body jumps to the match once; left set, it
    // would pull the view back each frame while the user scrolls.
    view.find.scroll_to_current = false;
    // Room for the player bar below the body.
    const bool bar = input.player_bar && has_player_strip(view.entry);
    // The strip takes 52 points and the space above it 10, so 700 available points leave 638 for
    // the body. The floor of 100 keeps the body usable in a very low window.
    const float body_height = std::max(100.0f, w::available_height(g) - (bar ? kPlayerStripHeight + 10 : 0.0f));
    const auto body = [&] {
        // The id holds the meeting and the tab, so each pair keeps its own scroll position.
        w::scroll_area(g, fmt::format("meeting-body:{}:{}", meeting_id, input.tab), body_height, [&] {
            if (input.tab == 0)
                notes_body(g, input, has_transcript, requests);
            else
                meeting_tabs_body(g, {.tab = input.tab, .view = &view, .projects = input.projects, .playback = input.playback},
                                  colours, requests);
        });
    };
    // A return inside the pane's lambdas would leave only the lambda, so the handler's answer is
    // carried out through this variable.
    bool go_on = true;
    if (chapters_panel_shown(input.tab, show_chapters, requests.wide, view)) {
        // A negative playback position never makes the panel follow.
        const bool follow = input.playback.position >= 0 && input.playback.playing && input.playback.follow;
        w::with_right_pane(
            g,
            {.id = "chapters", .width = kChaptersWidth, .min_width = kChaptersMinWidth, .max_width = kChaptersMaxWidth,
             .height = body_height, .padding = {12, 4}, .edge = colours.border},
            [&] {
                // Set only when a chapter was picked, so a choice already made from the toolbar is
                // not wiped.
                if (auto chosen = chapters_panel(g, show_chapters, meeting_id, view, requests.current_chapter, follow))
                    requests.chosen_chapter = chosen;
                // Applied before the body, so that a refusal here also keeps the body from being
                // drawn.
                go_on = apply(PageStep::Chapters, requests);
            },
            [&] {
                if (go_on) body();
            });
    } else {
        go_on = apply(PageStep::Chapters, requests);
        if (go_on) body();
    }
    if (!go_on) return;

    if (bar) {
        // Pinned to the foot of the page: the body above may be shorter than its room and settle
        // over a few frames, and the bar must not move under the pointer meanwhile.
        w::space(g, std::max(0.0f, w::available_height(g) - kPlayerStripHeight));
        input.player_bar();
    }
    // The matches are counted while the body is drawn, so the number is known only now; the find
    // bar above was drawn with the previous one.
    view.find.count = find::find_state().counted;
    // When the matches shrink from 5 to 3 while the current one is 4, the search starts again at
    // 0. With no matches the position is left as it is.
    if (view.find.count > 0 && view.find.current >= view.find.count) view.find.current = 0;

    date_dialog(g, view, colours, requests);
    naming_dialog(g, view, colours, requests);
    // Reset only after naming_dialog has returned, since the dialog draws from this state.
    if (requests.who_said_this_close) view.naming.reset();
    // The result is not needed, as nothing is drawn after this step.
    apply(PageStep::End, requests);
}

}  // namespace sorvik::ui::meetings
