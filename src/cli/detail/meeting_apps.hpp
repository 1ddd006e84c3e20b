// Which applications count as meeting applications and how they are named, for the device
// report: the settings' trigger and ignore lists, and the table of well-known meeting and
// browser programs.
#pragma once

#include "cli/devices_cmd.hpp"

namespace sorvik::cli::detail {

// Whether the settings let `name` (at `path`) start a recording: no ignore entry occurs in its
// name or executable's name, and it matches a trigger entry when there are any.
bool is_meeting_app(const config::Config& settings, std::string_view name, const std::optional<std::string>& path);

// The application's display name: the well-known program it is, else its executable's name.
std::string meeting_app_name(const audio::AudioApp& app);

MeetingAppRules meeting_app_rules();

}  // namespace sorvik::cli::detail
