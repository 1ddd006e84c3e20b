// The arms that run or steer the background service: `daemon`, `start`, `stop`, `pause`,
// `resume`, `autorecord` and `status`.
#include "cli/service_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "audio/platform/platform.hpp"
#include "autostart/autostart.hpp"
#include "config/config.hpp"
#include "daemon/daemon.hpp"
#include "daemon/files/files.hpp"
#include "health/health.hpp"
#include "pipeline/pipeline.hpp"
#include "util/text.hpp"

namespace sorvik::cli::detail {

namespace {

// The service's workers process what they queue through the one processing pipeline.
class ServicePipeline final : public daemon::Pipeline {
public:
    Status process_meeting(const config::Config& config, const meeting::MeetingEntry& m,
                           const daemon::RunOptions& options, const daemon::ProgressFn& progress) override {
        meeting::MeetingEntry entry = m;
        const pipeline::ProcessOptions run{.transcribe = options.transcribe, .analyze = options.analyze};
        return pipeline::process_meeting(config, entry, run, [&progress](std::string_view step, float fraction) {
            if (progress) progress(step, fraction);
        });
    }
};

}  // namespace

std::shared_ptr<daemon::Pipeline> service_pipeline() { return std::make_shared<ServicePipeline>(); }

Status run_daemon(const cmd::Daemon&) {
    return daemon::run_guarded(
        daemon::ServiceOptions{.open_backend = audio::platform::open_backend, .pipeline = service_pipeline()});
}

Status run_control(std::string_view word) { return daemon::control_command(word); }

Result<bool> autorecord_word(std::string_view word) {
    for (std::string_view on : {"on", "1", "yes", "true"}) {
        if (word == on) return true;
    }
    for (std::string_view off : {"off", "0", "no", "false"}) {
        if (word == off) return false;
    }
    return fail_fmt("expected on or off, got '{}'", word);
}

Status run_autorecord(const cmd::Autorecord& c) {
    // A settings file that cannot be read is reported before a word that cannot be.
    if (auto loaded = config::load(); !loaded) return fail(std::move(loaded.error()));
    const bool on = SORVIK_TRY(autorecord_word(c.state));
    SORVIK_TRY_VOID(health::set_auto_recording(on));
    fmt::print("automatic recording {}\n", on ? "on" : "off");
    std::fflush(stdout);
    return {};
}

std::string status_text(const std::optional<daemon::DaemonState>& state, bool autostart) {
    std::string out;
    if (!state) {
        out += "Background service: not running. Start it with `sorvik daemon` (or `sorvik autostart enable`).\n";
    } else {
        const auto& s = *state;
        out += fmt::format("Background service: running (pid {})\n", s.pid);
        out += fmt::format("State: {}\n", s.state);
        if (s.state == "disabled")
            out += "Automatic recording is off: nothing is recorded until you turn it on with `sorvik autorecord on`.\n";
        if (s.meeting_id) {
            out += fmt::format("Meeting: {} \u2014 {} \u2014 {}\n", *s.meeting_id, fmt::join(s.apps, ", "),
                               util::format_duration(s.elapsed_secs));
            out += fmt::format("Mic: {}\n", s.mic.value_or("-"));
            out += fmt::format("System audio: {}\n", s.system.value_or("-"));
        }
        if (!s.processing.empty()) out += fmt::format("Processing: {}\n", fmt::join(s.processing, ", "));
        if (s.last_error) out += fmt::format("Last error: {}\n", *s.last_error);
    }
    out += fmt::format("Autostart: {}\n", autostart ? "enabled" : "disabled");
    return out;
}

Status run_status(const cmd::Status&) {
    const std::string text = status_text(daemon::read_state(), autostart::is_enabled());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return {};
}

}  // namespace sorvik::cli::detail
