/*
 * Turns the key presses of one frame into a list of effects, carries them out, and draws the list
 * of shortcuts. The state of the window is first copied into a ShortcutContext; match_shortcuts
 * decides from that copy alone, without touching App, and apply_shortcut then changes App one
 * effect at a time. The whole list is therefore settled before the first effect runs. The rows
 * shown to the user are a separate table of texts that nothing ties to match_shortcuts, so a
 * changed key has to be changed in both.
 */
#include "ui/app/shortcuts.hpp"
#include "ui/app/edit_actions.hpp"
#include "ui/meetings/find_bar.hpp"

#include "daemon_files/files.hpp"
#include "i18n/i18n.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/meeting_list.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
using K = w::Key;
using E = ShortcutEffect;

namespace {

// A press with Shift held also satisfies kCtrl, because Shift is checked only when it is named.
// Where both forms of a key are in use, the order of the two takes matters.
constexpr w::Mods kCtrl{.ctrl = true};
constexpr w::Mods kCtrlShift{.ctrl = true, .shift = true};
constexpr w::Mods kNone{};

// The list's row "Back / forward 5 s" states this number as fixed text; change the two together.
constexpr double kSeekSeconds = 5;

void focus_search(App& app) {
    app.page = Page::Meetings;
    app.focus_search = true;
}

// Opens the neighbour of the open meeting in the list's order. With three meetings listed and the
// second open, down opens index 2 and up index 0. At either end the index is held, so the same
// meeting is opened again. When no meeting is open, or the open one is not in the list, both
// directions open the first entry.
void open_listed(App& app, bool down) {
    const std::vector<const meeting::MeetingEntry*> listed = meetings::listed_meetings(
        app.meeting_list, {app.meetings, app.list_version, app.config.notes.templates, app.repaint});
    if (listed.empty()) return;
    const meeting::MeetingEntry* target = listed.front();
    if (app.meeting_page.meeting) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (listed[i]->dir != app.meeting_page.meeting->folder()) continue;
            if (down)
                target = listed[std::min(i + 1, listed.size() - 1)];
            else
                target = listed[i == 0 ? 0 : i - 1];
            break;
        }
    }
    open_meeting(app, target->dir);
}

void step_match(meetings::FindState& find, bool forward) { meetings::step_hit(find, forward); }

}  // namespace

// A row's conditions stand before its take() call, so a press whose conditions fail is not taken
// and stays available to later rows and to the widgets. One frame can yield several effects.
std::vector<ShortcutAction> match_shortcuts(const ShortcutContext& c, const TakeKey& take) {
    std::vector<ShortcutAction> out;
    const auto add = [&](E effect, int index = 0, std::string command = {}) {
        out.push_back({effect, index, std::move(command)});
    };
    // 1-2.
    if (take(K::Slash, kCtrl))
        add(E::ToggleList);
    else if (!c.text_focus && take(K::Slash, {.shift = true}))
        add(E::ToggleList);
    // 3-5.
    const bool search = take(K::K, kCtrl);
    // Ctrl+K and Ctrl+Shift+F mean the same; the flag keeps the effect from being added twice. The
    // shifted F is tried before plain Ctrl+F, which would otherwise take its press and open the
    // find bar.
    if (search) add(E::FocusSearch);
    if (!search && take(K::F, kCtrlShift)) add(E::FocusSearch);
    // Without an open meeting on the meetings page there is nothing to find in, so the key goes to
    // the search over the meetings instead.
    if (take(K::F, kCtrl)) add(c.page != Page::Meetings || !c.meeting_open ? E::FocusSearch : E::OpenFind);
    // 6. The shifted one first, so that Ctrl+G does not take its press.
    if (c.meeting_open && c.find_open && c.match_count > 0) {
        if (take(K::G, kCtrlShift)) add(E::PreviousMatch);
        if (take(K::G, kCtrl)) add(E::NextMatch);
    }
    // 7.
    if (!c.ime_composing && take(K::Escape, kNone)) {
        // One press closes one thing: with both open, the first Escape closes the list and the
        // next one the find bar.
        if (c.shortcuts_open)
            add(E::CloseList);
        else if (c.meeting_open && c.find_open)
            add(E::CloseFind);
    }
    // 8-9.
    const bool settings = take(K::Comma, kCtrl);
    if (settings) add(E::OpenSettings);
    // While a text field has the focus, Ctrl+Z is left to the field and does not undo a correction
    // in the meeting.
    if (!settings && !c.text_focus && c.page == Page::Meetings && c.meeting_open && c.undo_available &&
        take(K::Z, kCtrl))
        add(E::Undo);
    if (!settings && !c.text_focus && c.page == Page::Meetings && c.meeting_open && c.redo_available &&
        take(K::Z, kCtrlShift))
        add(E::Redo);
    // 10-13.
    if (take(K::O, kCtrl)) add(E::Import);
    if (take(K::R, kCtrlShift)) {
        // A cool-down still belongs to the recording, so it gets "stop". An unknown state gets
        // "start".
        const bool live = c.recorder_state && (*c.recorder_state == "recording" || *c.recorder_state == "cooldown");
        add(E::RecorderCommand, 0, live ? "stop" : "start");
    }
    if (take(K::W, kCtrl)) add(E::Hide);
    if (take(K::Q, kCtrl)) {
        // Ends the table: rows below add nothing in this frame, while effects already in the list
        // still run before the quit.
        add(E::Quit);
        return out;
    }
    // 14-15: every key of the range in ascending order; the highest pressed wins.
    static constexpr K kDigits[] = {K::Digit1, K::Digit2, K::Digit3, K::Digit4, K::Digit5, K::Digit6, K::Digit7, K::Digit8};
    const bool settings_pages = c.page == Page::Setup || c.page == Page::Ai || c.page == Page::Settings;
    // The range limits which digits are taken at all: Ctrl+6 is taken on the settings pages but
    // left alone on the meetings page, and on other pages no digit is taken.
    const int range = settings_pages ? 8 : c.page == Page::Meetings ? 5 : 0;
    std::optional<int> tab;
    // Tabs count from 0, so Ctrl+2 and Ctrl+4 pressed in one frame give tab 3.
    for (int i = 0; i < range; ++i)
        if (take(kDigits[i], kCtrl)) tab = i;
    if (tab) add(settings_pages ? E::SettingsTab : E::MeetingTab, *tab);
    const bool meetings_page = c.page == Page::Meetings;
    // 16-18.
    if (meetings_page && c.meeting_open && !c.text_focus && take(K::Enter, kCtrl)) add(E::WriteNotes);
    // The table does not look at whether the meeting is being recorded or processed;
    // apply_shortcut passes the folder on to request_delete_meeting.
    if (meetings_page && c.meeting_open && !c.text_focus && (take(K::Backspace, kCtrl) || take(K::Delete, kCtrl)))
        add(E::DeleteMeeting);
    // Unlike the two rows above, this one also works while a text field has the focus.
    if (meetings_page && c.meeting_open && (take(K::F2, kNone) || take(K::E, kCtrlShift))) add(E::Rename);
    // 19.
    if (meetings_page && !c.text_focus) {
        // The arrows move the caret in a text field, hence the focus condition around both.
        if (take(K::Up, kNone)) add(E::PreviousMeeting);
        if (take(K::Down, kNone)) add(E::NextMeeting);
    }
    // 20-21.
    if (!c.text_focus && c.player_holds_audio) {
        // There is no condition on the page: playback can be controlled from any page as long as
        // the player holds a meeting's audio.
        if (take(K::Space, kNone)) add(E::TogglePlayback);
        if (take(K::Left, kNone)) add(E::SeekBack);
        if (take(K::Right, kNone)) add(E::SeekForward);
    }
    return out;
}

// Reads App without changing it. With no meeting open, the find and undo fields keep their
// defaults (false and 0), which switches their rows off.
ShortcutContext shortcut_context(const App& app, w::Gui& g) {
    ShortcutContext c;
    c.text_focus = g.text_focus();
    c.ime_composing = w::ime_composing(g);
    c.page = app.page;
    c.meeting_open = app.meeting_page.meeting.has_value();
    if (app.meeting_page.meeting) {
        c.find_open = app.meeting_page.meeting->find.open;
        c.match_count = static_cast<std::size_t>(app.meeting_page.meeting->find.count);
        c.undo_available = !app.meeting_page.meeting->undo.empty();
        c.redo_available = !app.meeting_page.meeting->redo.empty();
    }
    c.shortcuts_open = app.shortcuts_open;
    // Left unset when the service has published no state; match_shortcuts treats that as not
    // recording.
    if (app.service.state) c.recorder_state = app.service.state->state;
    c.player_holds_audio = app.playback.player && app.playback.meeting_id.has_value();
    return c;
}

// Effects run one after another on the live App, while the context was read before the first of
// them. The meeting and the player are therefore checked again here before they are used.
void apply_shortcut(App& app, w::Gui& g, const ShortcutAction& a) {
    switch (a.effect) {
        case E::ToggleList: app.shortcuts_open = !app.shortcuts_open; break;
        case E::FocusSearch: focus_search(app); break;
        case E::OpenFind:
            if (app.meeting_page.meeting) {
                app.meeting_page.meeting->find.open = true;
                // Set even when the bar is already open, so a second Ctrl+F asks for the focus in
                // its field again.
                app.meeting_page.meeting->find.focus_requested = true;
            }
            break;
        case E::PreviousMatch:
        case E::NextMatch:
            if (app.meeting_page.meeting) step_match(app.meeting_page.meeting->find, a.effect == E::NextMatch);
            break;
        case E::CloseList: app.shortcuts_open = false; break;
        case E::CloseFind:
            if (app.meeting_page.meeting) app.meeting_page.meeting->find.open = false;
            break;
        case E::OpenSettings: app.page = Page::Settings; break;
        case E::Undo: apply_edit_action(app, meetings::Undo{}); break;
        case E::Redo: apply_edit_action(app, meetings::Redo{}); break;
        case E::Import: import_recording_dialog(app); break;
        case E::RecorderCommand: (void)daemon_files::send_command(a.command); break;
        case E::Hide: close_window(app, g); break;
        case E::Quit: quit(app, g); break;
        case E::SettingsTab:
            // The digits also work on the Setup and Ai pages. Without this line settings_central
            // would see the old page and replace the chosen tab with Permissions or AI notes.
            app.page = Page::Settings;
            app.settings.tab = static_cast<std::uint8_t>(a.index);
            break;
        // The index is cast directly, so the order of MeetingTab's values must follow the digits.
        case E::MeetingTab: app.meeting_page.tab = static_cast<MeetingTab>(a.index); break;
        case E::WriteNotes:
            if (app.meeting_page.meeting)
                start_meeting_job(app, app.meeting_page.meeting->folder(), std::string(i18n::tr("Writing notes")),
                                  {.transcribe = true, .analyze = true, .force = false});
            break;
        case E::DeleteMeeting:
            if (app.meeting_page.meeting) request_delete_meeting(app, app.meeting_page.meeting->folder());
            break;
        case E::Rename: app.meeting_page.rename_requested = true; break;
        case E::PreviousMeeting:
        case E::NextMeeting: open_listed(app, a.effect == E::NextMeeting); break;
        case E::TogglePlayback:
            if (app.playback.player) app.playback.player->toggle();
            break;
        case E::SeekBack:
        case E::SeekForward:
            // Relative to the current position: at 12 s, back seeks to 7 and forward to 17.
            if (player::Player* p = app.playback.player.get())
                p->seek(p->position() + (a.effect == E::SeekForward ? kSeekSeconds : -kSeekSeconds));
            break;
    }
}

void apply_shortcuts(App& app, w::Gui& g) {
    const ShortcutContext context = shortcut_context(app, g);
    // take_shortcut removes a press from the frame, so calling this twice in a frame would find
    // nothing the second time for the keys already taken.
    const std::vector<ShortcutAction> actions =
        match_shortcuts(context, [&](K key, w::Mods mods) { return g.take_shortcut(key, mods); });
    for (const ShortcutAction& a : actions) apply_shortcut(app, g, a);
}

// The rows hold views, not copies, so both texts must be string literals or live as long.
// Descriptions are translated only when drawn.
std::vector<ShortcutRow> shortcut_rows() {
    return {
        {"Ctrl+K", "Search all meetings"},
        {"Ctrl+F", "Find in this meeting"},
        {"\u21B5 / Ctrl+G", "Next match"},
        {"\u21E7\u21B5 / Ctrl+\u21E7G", "Previous match"},
        {"\u2191 \u2193", "Previous / next meeting"},
        {"Ctrl+1 \u2026 Ctrl+5", "Notes, Transcript, Speakers, Files, Details"},
        {"Ctrl+1 \u2026 Ctrl+8", "Settings tabs (in Settings)"},
        {"Ctrl+\u21B5", "Write notes"},
        {"F2", "Rename meeting"},
        {"Ctrl+\u232B", "Delete meeting"},
        {"Space", "Play / pause"},
        {"\u2190 \u2192", "Back / forward 5 s"},
        {"Ctrl+\u21E7R", "Record now / stop"},
        {"Ctrl+O", "Import a recording"},
        {"Ctrl+Z", "Undo the last correction"},
        {"Ctrl+,", "Settings"},
        {"Ctrl+W", "Close the window (keeps recording)"},
        {"Ctrl+Q", "Quit Sorvik"},
        {"Ctrl+/", "Show these shortcuts"},
    };
}

void shortcut_list_dialog(App& app, w::Gui& g) {
    if (!app.shortcuts_open) return;
    const theme::Palette& p = theme::palette(g.dark());
    constexpr float kWidth = 420;
    const std::vector<ShortcutRow> rows = shortcut_rows();
    const w::TextStyle key_style{.color = p.text, .size = w::kMonospaceSize, .family = theme::Family::Monospace};
    float key_column = 0;
    // The widest key text sets the width of all key boxes, so the descriptions line up. It has to
    // be measured with the same style the labels are drawn in.
    for (const ShortcutRow& row : rows) key_column = std::max(key_column, w::text_size(g, row.keys, key_style).x);
    const w::DialogResponse dialog = w::modal_dialog(g, {.id = "shortcuts", .content_width = kWidth}, [&] {
        const std::string title =
            theme::glyph(theme::icon::kKeyboard) + "  " + std::string(i18n::tr("Keyboard shortcuts"));
        const w::ButtonStyle close{.id = "shortcuts-close", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                   .hint = std::string(i18n::tr("Close"))};
        const std::string cross = theme::glyph(theme::icon::kCross);
        // Measured before the button is drawn, because the gap in front of it depends on its
        // width.
        const float close_width = w::button_size(g, cross, close).x;
        w::horizontal(g, [&] {
            const w::Response heading = w::label(g, title, {.size = 17, .strong = true});
            // The gap pushes the cross to the right edge: a heading 200 wide and a button 28 wide
            // leave 420 − 200 − 28 = 192. A long translated title still keeps a gap of 8.
            w::space(g, std::max(8.0f, kWidth - heading.rect.w - close_width));
            if (w::button(g, cross, close).clicked) app.shortcuts_open = false;
        });
        w::add_space(g, 8);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) w::space(g, 7);
            w::horizontal(g, [&] {
                w::framed(g, {.id = "keys/" + std::to_string(i), .fill = p.card_alt, .rounding = 5, .padding = {6, 1},
                              .content_width = key_column},
                          [&] { w::label(g, rows[i].keys, key_style); });
                w::space(g, 18);
                w::label(g, i18n::tr(rows[i].description));
            });
        }
    });
    // Covers the dialog's own ways of closing; the cross clears the same flag above.
    if (dialog.dismissed) app.shortcuts_open = false;
}

}  // namespace sorvik::ui::app
