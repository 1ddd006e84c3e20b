// The arms that run or steer the background service: `daemon`, `start`, `stop`, `pause`,
// `resume` and `autorecord` (`status` is in status_cmd.cpp: it needs none of the service).
#include "cli/service_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "audio/platform/platform.hpp"
#include "autostart/autostart.hpp"
#include "config/config.hpp"
#include "daemon/daemon.hpp"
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
    write_out(fmt::format("automatic recording {}\n", on ? "on" : "off"));
    return {};
}

}  // namespace sorvik::cli::detail
