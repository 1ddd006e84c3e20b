// The between-frame step: everything the window does between frames that does not draw. It runs
// on every frame, also while the window is hidden, in this order: the graphics restart, the end
// of the GPU set-up mark, the daily update check and its result, the installer hand-over,
// "show" requests of a second launch, tray commands, the recorder's state and the tray, close
// requests (closing hides; Ctrl+Q held quits), and the pace of the next frame.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// The recorder's state file is read at most this often.
inline constexpr std::chrono::milliseconds kStateReadInterval{700};

// A "show" request of a second launch: the command split at ":" into at most four pieces, the
// first ("show") dropped; the find text keeps any further colons.
struct ShowRequest {
    std::string meeting;
    std::string tab;
    std::string find;
    friend bool operator==(const ShowRequest&, const ShowRequest&) = default;
};
// Nothing for a command that is not a "show" request (the recorder's "start" and "stop").
std::optional<ShowRequest> parse_show_command(std::string_view command);

// The background service's control file (its pause flag and the last command): read again only
// after the file changed since the last call, as it is asked for in every frame. A missing or
// unreadable file gives the defaults.
const daemon_files::Control& current_control(App& app);

// Busy: the recorder arms, records or cools down, or a meeting job or an activity runs (the last
// asked only when the others are not).
bool busy(const std::optional<daemon_files::DaemonState>& state, bool meeting_jobs_running,
          const std::function<bool()>& activities_running);
// The next frame: after 0.3 s while busy and shown, else after 1 s.
std::chrono::milliseconds next_frame_delay(bool busy, bool visible);

void handle_background_events(App& app, widgets::Gui& gui);

}  // namespace sorvik::ui::app
