// The fixes of the checklist's rows: what a row's button does.
#include "health/health.hpp"

#include "autostart/autostart.hpp"
#include "transcribe/models.hpp"
#include "util/log.hpp"

namespace sorvik::health {

namespace {

Status open_with_default_handler(const std::string& target) {
    winsys::Command command{.program = "xdg-open", .args = {target}};
    auto out = SORVIK_TRY(winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(30)));
    if (!out.success) return fail_msg(out.stderr.empty() ? "no handler could open it" : out.stderr);
    return {};
}

void download_progress(std::string_view stage, float fraction) { log_download_progress(stage, fraction); }

// "vad", "speaker" or the name of a Whisper model; a download's progress goes to the debug log
// only, and the caller waits for the end.
Status download_model(const std::string& name) {
    if (name == "vad") SORVIK_TRY(transcribe::models::ensure_vad_model(download_progress));
    else if (name == "speaker") SORVIK_TRY(transcribe::models::ensure_speaker_model(download_progress));
    else SORVIK_TRY(transcribe::models::ensure_whisper_model(name, download_progress));
    return {};
}

Status start_service() {
    return winsys::start_detached(SORVIK_TRY(winsys::own_program_command({"app", "--hidden"})));
}

}  // namespace

Status set_auto_recording(bool on) {
    auto settings = SORVIK_TRY(config::load());
    settings.onboarded = true;
    settings.recording.enabled = on;
    SORVIK_TRY_VOID(config::save(settings));
    // A pause left set would keep it off; a service that is not running has nothing to lift.
    if (on) (void)daemon_files::set_paused(false);
    return {};
}

Status apply_fix(const HealthFix& fix) { return apply_fix(fix, {}); }

Status apply_fix(const HealthFix& fix, const FixServices& services) {
    switch (fix.action) {
        case FixAction::OpenUrl: {
            Status r = services.open_target ? services.open_target(fix.payload) : open_with_default_handler(fix.payload);
            if (!r) return fail(std::move(r.error()).context("opening " + fix.payload));
            return {};
        }
        case FixAction::TestSystemAudio:
            if (services.system_audio_test) return services.system_audio_test();
            // Silence is an answer, not a failure: the row shows it once the checks run again.
            SORVIK_TRY(system_audio_test());
            return {};
        case FixAction::DownloadModel:
            return services.download_model ? services.download_model(fix.payload) : download_model(fix.payload);
        case FixAction::EnableAutostart:
            return services.enable_autostart ? services.enable_autostart() : autostart::enable();
        case FixAction::StartService: {
            Status r = services.start_service ? services.start_service() : start_service();
            if (!r) return fail(std::move(r.error()).context("starting Sorvik in the background"));
            return {};
        }
        case FixAction::EnableAutoRecording: return set_auto_recording(true);
        case FixAction::OpenSoundSettings: {
            std::function<std::optional<std::filesystem::path>(std::string_view)> locate = services.locate_program;
            if (!locate) locate = [](std::string_view name) { return winsys::locate_program(name); };
            auto command = sound_settings_command(locate);
            if (!command) return fail_msg("no sound settings program is installed");
            Status r = services.start_detached ? services.start_detached(*command) : winsys::start_detached(*command);
            if (!r) return fail(std::move(r.error()).context("opening the sound settings"));
            return {};
        }
        case FixAction::RecordToPrompt: return {};
        case FixAction::OpenAiSettings: break;
    }
    return fail_msg("handled by the UI");
}

}  // namespace sorvik::health
