// `sorvik devices`: the audio devices as the recorder sees them and the applications that use
// the microphone or play audio right now, with the microphone users that the settings keep from
// starting a recording marked.
//
// Thread-safety: runs on the caller's thread; the back-end is used by it alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.hpp"
#include "base/error.hpp"
#include "config/config.hpp"

namespace sorvik::cli {

// Where the report goes, piece by piece, so what was printed before a failure stays printed.
using Out = std::function<void(std::string_view)>;

// The two rules of meeting applications the report uses.
struct MeetingAppRules {
    std::function<std::string(const audio::AudioApp&)> display_name;
    std::function<bool(const config::Config&, std::string_view name, const std::optional<std::string>& path)>
        is_meeting_app;
};

void print_device_table(const Out& out, std::string_view title, const std::vector<audio::AudioDevice>& devices);

// The report over `backend`; returns the first failure of a list or of `load_settings`.
Status print_devices(audio::AudioBackend& backend, const std::function<Result<config::Config>()>& load_settings,
                     const MeetingAppRules& rules, const Out& out);

// The `devices` command: the platform's back-end, the settings file, standard output.
Status devices();

}  // namespace sorvik::cli
