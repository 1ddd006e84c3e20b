// The window's keyboard shortcuts and the "Keyboard shortcuts" list. The frame applies the
// shortcuts once per frame, after the toasts, in the normal layout only (never during the
// onboarding), and draws the list while App::shortcuts_open is set.
//
// match_shortcuts is the whole table: given what the window shows and a way to take a key press
// (Ctrl exactly as named, Shift and Alt held when named; a taken press is gone for later rows),
// it returns the effects in table order. apply_shortcuts takes the presses from the frame and
// carries the effects out.
//
// Ctrl+Enter does not write notes while a text field has the keyboard focus (it is the new-line
// or send key of many fields), and Ctrl+Backspace asks to delete only a meeting that is not
// being recorded or processed.
//
// Thread-safety: the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// What the table looks at.
struct ShortcutContext {
    bool text_focus = false;
    bool ime_composing = false;  // an input-method composition is under way or just ended
    Page page = Page::Meetings;
    bool meeting_open = false;
    bool find_open = false;
    std::size_t match_count = 0;
    bool undo_available = false;
    bool redo_available = false;
    bool shortcuts_open = false;
    std::optional<std::string> recorder_state;
    bool player_holds_audio = false;
};

enum class ShortcutEffect : std::uint8_t {
    ToggleList,       // Ctrl+/ or ?
    FocusSearch,      // page meetings, the search field focused
    OpenFind,         // the open meeting's find bar, its field focused
    PreviousMatch,
    NextMatch,
    CloseList,
    CloseFind,
    OpenSettings,
    Undo,
    Import,
    RecorderCommand,  // `command`: "start" or "stop"
    Hide,
    Quit,
    SettingsTab,      // `index` 0…7
    MeetingTab,       // `index` 0…4
    WriteNotes,
    DeleteMeeting,
    Rename,
    PreviousMeeting,
    NextMeeting,
    TogglePlayback,
    SeekBack,
    SeekForward,
    Redo,  // Ctrl+Shift+Z, under the same conditions as Undo
};

struct ShortcutAction {
    ShortcutEffect effect;
    int index = 0;
    std::string command;
    friend bool operator==(const ShortcutAction&, const ShortcutAction&) = default;
};

// Takes the press of `key` in this frame when the modifiers match; false when there is none.
using TakeKey = std::function<bool(widgets::Key key, widgets::Mods mods)>;

std::vector<ShortcutAction> match_shortcuts(const ShortcutContext& context, const TakeKey& take);

ShortcutContext shortcut_context(const App& app, widgets::Gui& g);
void apply_shortcut(App& app, widgets::Gui& g, const ShortcutAction& action);
// The frame's step: the table over this frame's key presses, and their effects.
void apply_shortcuts(App& app, widgets::Gui& g);

// The list's rows: the keys as drawn (never translated) and the description's English key.
struct ShortcutRow {
    std::string_view keys;
    std::string_view description;
};
std::vector<ShortcutRow> shortcut_rows();

// The list dialog, drawn while App::shortcuts_open is set; closing it clears the flag.
void shortcut_list_dialog(App& app, widgets::Gui& g);

}  // namespace sorvik::ui::app
