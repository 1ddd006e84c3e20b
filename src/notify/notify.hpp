// Desktop notifications through the desktop's notification service (the freedesktop.org
// notification protocol, spoken by every Linux desktop), reached over the session bus with
// libnotify. Where no session bus is there, or no service owns the notification name on it, the
// caller is told so and chooses what to do instead (the service writes a log line).
//
// Thread-safety: every function may be called from any thread at once; the library's global
// state is used under one lock of this module. A call blocks at most as long as the bus takes to
// answer (the service's reply to one call).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sorvik::notify {

// What the notification service says of itself.
struct ServiceInfo {
    std::string name;
    std::string vendor;
    std::string version;
};

// The notification service on the session bus; nothing when there is no session bus or no
// service answers on it.
std::optional<ServiceInfo> find_service();

// The icon and desktop entry that notifications name, so the desktop shows the program's icon
// beside them and groups them under the program.
inline constexpr std::string_view kIconName = "sorvik";
inline constexpr std::string_view kDesktopEntry = "sorvik";

// Shows one notification: `title` as its summary, `body` as its text (shown as written: escaped
// for the services that read the body as markup), under the application name `app_name`, with
// the program's icon and desktop entry. False when there is no session bus or no notification
// service on it (nothing was shown); the service's error when it refused the notification.
Result<bool> show(std::string_view app_name, std::string_view title, std::string_view body);

}  // namespace sorvik::notify
