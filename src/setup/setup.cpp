/*
 * Carries out one fix action by visiting the variant, with one overload for each kind. Work owned
 * by other modules goes through the callbacks in the services: a missing download or audio-test
 * callback is reported as an error, while opening a target, autostart and the background start
 * fall back to a built-in way. Each outcome is returned to the caller as a status.
 */
#include "setup/setup.hpp"

#include <chrono>

#include "autostart/autostart.hpp"
#include "util/log.hpp"
#include "winsys/process.hpp"

namespace sorvik::setup {
namespace {

namespace fs = std::filesystem;

// The target is passed as a single argument, not through a shell. A handler that runs but fails is
// reported with its stderr text, or with a fixed message when it printed nothing.
Status open_with_default_handler(const std::string& target) {
    winsys::Command command{.program = "xdg-open", .args = {target}};
    auto out = SORVIK_TRY(winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(30)));
    if (!out.success) return fail_msg(out.stderr.empty() ? "no handler could open it" : out.stderr);
    return {};
}

Progress debug_progress() {
    return [](const std::string& label, double percent) {
        util::log::get("sorvik::health")->debug("{}: {:.0f}%", label, percent);
    };
}

Status missing_service(const char* what) { return fail_fmt("{} is not available in this build", what); }

}  // namespace

Status run(const FixAction& action, const FixServices& services) {
    // std::visit needs an overload for each alternative, so a new kind of fix does not compile
    // until it is handled here. The reference to the services lasts only for the visit.
    struct Visitor {
        const FixServices& s;
        Status operator()(const fix::Open& a) const {
            Status r = s.open_target ? s.open_target(a.target) : open_with_default_handler(a.target);
            if (!r) return fail(std::move(r.error()).context("opening " + a.target));
            return {};
        }
        Status operator()(const fix::CheckAgain&) const { return {}; }
        Status operator()(const fix::TestSystemAudio&) const {
            if (!s.system_audio_test) return missing_service("the system-audio test");
            return s.system_audio_test();
        }
        Status operator()(const fix::Download& a) const {
            const Progress progress = debug_progress();
            // "vad" and "speaker" are reserved names; any other text goes unchanged to the Whisper
            // download as a model name.
            if (a.model == "vad") {
                if (!s.ensure_vad_model) return missing_service("the voice-activity model download");
                return s.ensure_vad_model(progress);
            }
            if (a.model == "speaker") {
                if (!s.ensure_speaker_model) return missing_service("the speaker model download");
                return s.ensure_speaker_model(progress);
            }
            if (!s.ensure_whisper_model) return missing_service("the Whisper model download");
            return s.ensure_whisper_model(a.model, progress);
        }
        Status operator()(const fix::EnableAutostart&) const {
            return s.enable_autostart ? s.enable_autostart() : autostart::enable();
        }
        Status operator()(const fix::StartService&) const {
            Status r;
            if (s.start_service) {
                r = s.start_service();
            } else {
                // SORVIK_TRY returns from the enclosing function on error. Inside this lambda it
                // leaves only the lambda, so the error still gets the context added below.
                r = [] -> Status {
                    return winsys::start_detached(SORVIK_TRY(winsys::own_program_command({"app", "--hidden"})));
                }();
            }
            if (!r) return fail(std::move(r.error()).context("starting Sorvik in the background"));
            return {};
        }
        // Reports failure, so a caller has to deal with this kind itself before calling run.
        Status operator()(const fix::HandledByWindow&) const { return fail_msg("handled by the UI"); }
    };
    return std::visit(Visitor{services}, action);
}

}  // namespace sorvik::setup
