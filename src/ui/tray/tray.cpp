/*
 * Links the desktop's tray icon to the window through a channel of commands in one direction and a
 * computed view in the other. Building the tray installs two handlers that turn menu positions and
 * icon events into commands, send them and request a repaint. The window drains those commands
 * with take_commands, and hands the view made from the recorder's state to apply, which writes it
 * to the menu, the hover text and the picture.
 */
#include "ui/tray/tray.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "i18n/i18n.hpp"
#include "ui/theme/icons.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::ui::tray {

using platform::TrayMenuEntry;

// Entries are addressed by position alone, so the order here must match the entry constants in the
// header; inserting or moving one means changing those too.
std::vector<TrayMenuEntry> menu_entries() {
    using Kind = TrayMenuEntry::Kind;
    return {
        {Kind::Item, "Sorvik", false, false},
        {Kind::Separator, "", true, false},
        {Kind::Item, std::string(i18n::tr("Open Sorvik")), true, false},
        {Kind::Item, std::string(i18n::tr("Record now")), true, false},
        {Kind::Item, std::string(i18n::tr("Stop recording")), false, false},
        {Kind::Check, std::string(i18n::tr("Pause auto-record")), true, false},
        {Kind::Separator, "", true, false},
        {Kind::Item, std::string(i18n::tr("Quit Sorvik")), true, false},
    };
}

std::optional<TrayCommand> command_for_entry(std::size_t entry) {
    switch (entry) {
        case kOpenEntry: return TrayCommand::Open;
        case kRecordEntry: return TrayCommand::RecordNow;
        case kStopEntry: return TrayCommand::StopRecording;
        case kPauseEntry: return TrayCommand::TogglePause;
        case kQuitEntry: return TrayCommand::Quit;
        default: return std::nullopt;
    }
}

bool opens_window(const platform::TrayIconEvent& event) {
    using Kind = platform::TrayIconEvent::Kind;
    if (event.kind == Kind::DoubleClick) return true;
    return event.kind == Kind::Click && event.button == platform::TrayIconEvent::Button::Left;
}

namespace {

// Cool-down counts as recording, so Stop stays enabled and the icon stays red while the status
// line already says that the microphone is released.
bool is_recording(const std::optional<daemon_files::DaemonState>& state) {
    return state && (state->state == "recording" || state->state == "cooldown");
}

}  // namespace

// Onboarding is tested first and hides every recorder state. A missing state becomes an empty
// name, which matches no case and falls through to the listening text.
std::string status_text(const std::optional<daemon_files::DaemonState>& state, bool onboarded) {
    if (!onboarded) return std::string(i18n::tr("Auto-record is off"));
    const std::string name = state ? state->state : std::string();
    if (name == "cooldown") return std::string(i18n::tr("Mic released — waiting"));
    // The name can only be "recording" when a state is present, so reading its apps and elapsed
    // time is valid here.
    if (name == "recording")
        return fmt::format("\u25CF {} {} — {}", i18n::tr("Recording now"), fmt::join(state->apps, ", "),
                           util::format_duration(state->elapsed_secs));
    if (name == "paused") return std::string(i18n::tr("Auto-record paused"));
    return std::string(i18n::tr("Listening for meetings"));
}

// The check mark and the picture's pause mark follow the `paused` argument, while the status line
// follows the state's own name, so the two can differ for a while.
TrayView tray_view(const std::optional<daemon_files::DaemonState>& state, bool paused, bool onboarded) {
    TrayView view;
    view.status = status_text(state, onboarded);
    view.recording = is_recording(state);
    view.paused = paused;
    view.record_enabled = !view.recording;
    view.stop_enabled = view.recording;
    // The key is made from the same two flags that choose the picture, such as "truefalse" for
    // recording without pause, so equal keys mean equal pictures.
    view.icon_key = fmt::format("{}{}", view.recording, paused);
    view.tooltip = "Sorvik — " + view.status;
    return view;
}

// Each handler holds its own copy of the sender and the repaint handle, since it runs on the
// tray's thread; the receiver goes to the caller inside the handles.
std::optional<TrayHandles> build_tray(platform::Tray& tray, const widgets::RepaintHandle& repaint) {
    auto [sender, receiver] = util::make_channel<TrayCommand>();
    platform::TrayHandlers handlers;
    handlers.on_menu = [sender, repaint](std::size_t entry) mutable {
        const auto command = command_for_entry(entry);
        if (!command) return;
        (void)sender.send(*command);
        // Requested after the send, so that the frame it brings finds the command already in the
        // channel.
        repaint->request_after(std::chrono::milliseconds(0));
    };
    handlers.on_icon = [sender, repaint](const platform::TrayIconEvent& event) mutable {
        if (!opens_window(event)) return;
        (void)sender.send(TrayCommand::Open);
        repaint->request_after(std::chrono::milliseconds(0));
    };
    handlers.middle_click_entry = kOpenEntry;
    const theme::Image picture = theme::render_tray_icon(false, false);
    if (picture.rgba.empty()) return std::nullopt;
    auto icon = tray.create(menu_entries(), "Sorvik", picture, std::move(handlers));
    if (!icon) {
        util::log::get("sorvik::ui::tray")->error("tray icon: {}", icon.error().full());
        return std::nullopt;
    }
    // A null icon is not an error and is not logged, but it must not get into the handles, because
    // apply dereferences the icon without a check.
    if (!*icon) return std::nullopt;
    return TrayHandles{std::move(receiver), std::move(*icon), {}};
}

void apply(TrayHandles& handles, const TrayView& view) {
    platform::TrayIcon& icon = *handles.icon;
    (void)icon.set_item_text(kStatusEntry, view.status);
    (void)icon.set_item_enabled(kRecordEntry, view.record_enabled);
    (void)icon.set_item_enabled(kStopEntry, view.stop_enabled);
    (void)icon.set_item_checked(kPauseEntry, view.paused);
    // Skips drawing the picture again while the key is unchanged. The key starts empty and matches
    // no view, so the first call always sets the picture.
    if (view.icon_key != handles.icon_key) {
        handles.icon_key = view.icon_key;
        (void)icon.set_icon(theme::render_tray_icon(view.recording, view.paused));
    }
    (void)icon.set_tooltip(view.tooltip);
}

// Repeated commands are kept, not merged: two pause toggles cancel out, while one would not. The
// loop ends at the first result that is not an item.
std::vector<TrayCommand> take_commands(TrayHandles& handles) {
    std::vector<TrayCommand> out;
    TrayCommand command{};
    while (handles.commands.try_recv(command) == util::RecvStatus::Item) out.push_back(command);
    return out;
}

}  // namespace sorvik::ui::tray
