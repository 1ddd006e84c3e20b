// Which applications count as meeting applications, the display name that becomes a meeting's
// title and fills its `apps` list, and the key by which a program playing audio is recognised as
// the same program as a meeting application.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/backend.hpp"
#include "config/config.hpp"

namespace sorvik::recorder {

// "{name} {path}" lower-cased is checked against `ignore_apps` (an entry that occurs refuses the
// application; blank entries are skipped) and then `trigger_apps` (empty accepts everything; else
// an entry must occur). Entries are matched as written, blanks around a word included.
bool is_meeting_app(const config::Config& config, std::string_view name, const std::optional<std::string>& path);

// The known program's display name (Zoom, Microsoft Teams, …), else the executable's stem
// without ".exe" and without a " Helper" suffix; "pid {}" when nothing else names it.
std::string meeting_app_name(const audio::AudioApp& app);

// The lower-cased executable stem of the path (or of the name when there is no path); a bare
// name with a dot and no folder stays whole ("zoom.exe").
std::string app_names_from_paths(const std::optional<std::string>& path, std::string_view name);

}  // namespace sorvik::recorder
