// The tray icon and its menu: a status line, five commands and separators. The desktop's tray
// calls the handlers on its own thread; they only put a TrayCommand on a channel and ask the
// window for a frame. The window thread takes the commands between frames and keeps the status
// line, the items' states, the hover text and the picture in step with the recorder (ui/app).
//
// Thread-safety: build_tray, apply and take_commands on the window thread; the handlers they
// install run on the tray's thread and touch only the channel and the repaint signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon_files/files.hpp"
#include "ui/platform/platform.hpp"
#include "ui/widgets/widgets.hpp"
#include "util/channel.hpp"

namespace sorvik::ui::tray {

enum class TrayCommand : std::uint8_t { Open = 0, RecordNow = 1, StopRecording = 2, TogglePause = 3, Quit = 4 };

// Positions in the menu, separators counted.
inline constexpr std::size_t kStatusEntry = 0;
inline constexpr std::size_t kOpenEntry = 2;
inline constexpr std::size_t kRecordEntry = 3;
inline constexpr std::size_t kStopEntry = 4;
inline constexpr std::size_t kPauseEntry = 5;
inline constexpr std::size_t kQuitEntry = 7;

// The eight entries in their initial state; the command texts translated now, in the current
// interface language (they stay so until the program starts again).
std::vector<platform::TrayMenuEntry> menu_entries();

// The command of a chosen menu entry; nothing for the status line and the separators.
std::optional<TrayCommand> command_for_entry(std::size_t entry);
// Whether an event on the icon itself opens the window: a left click (press and release each
// count) or a double click with any button.
bool opens_window(const platform::TrayIconEvent& event);

// What the tray shows for the recorder's last state.
struct TrayView {
    std::string status;        // the status line (translated)
    bool record_enabled = true;
    bool stop_enabled = false;
    bool paused = false;       // the check mark of "Pause auto-record"
    bool recording = false;    // "recording" or "cooldown"
    std::string icon_key;      // recording then paused, as "true"/"false" each
    std::string tooltip;       // "Sorvik — " and the status line
    friend bool operator==(const TrayView&, const TrayView&) = default;
};

// The status line: "Auto-record is off" before onboarding; "Mic released — waiting" in cool-down;
// "● Recording now {apps} — {elapsed}" while recording; "Auto-record paused"; else "Listening
// for meetings" (also without a state).
std::string status_text(const std::optional<daemon_files::DaemonState>& state, bool onboarded);
TrayView tray_view(const std::optional<daemon_files::DaemonState>& state, bool paused, bool onboarded);

// The tray the window keeps while it exists.
struct TrayHandles {
    util::Receiver<TrayCommand> commands;
    std::unique_ptr<platform::TrayIcon> icon;
    std::string icon_key;  // the key of the picture shown; empty until the first state read
    bool shown = false;    // whether a panel showed the icon at the last look
};

// Builds the tray with its menu, hover text "Sorvik" and the idle picture, and installs the
// handlers. Nothing when the desktop has no tray or building failed (logged, "tray icon: ...").
std::optional<TrayHandles> build_tray(platform::Tray& tray, const widgets::RepaintHandle& repaint);

// Shows `view`: status line, item states and hover text always; the picture only when the key
// changed. Errors of the tray are dropped.
void apply(TrayHandles& handles, const TrayView& view);

// Every command waiting, in arrival order, without waiting for more.
std::vector<TrayCommand> take_commands(TrayHandles& handles);

}  // namespace sorvik::ui::tray
