// The fixes of the checklist's rows. The kinds that need nothing above the setup module are
// carried out there; the system-audio test and the model downloads are handed to it from here.
#include "health/health.hpp"
#include "transcribe/models.hpp"

namespace sorvik::health {

namespace {

setup::FixAction setup_action(const HealthFix& fix) {
    switch (fix.action) {
    case FixAction::OpenUrl: return setup::fix::Open{fix.payload};
    case FixAction::TestSystemAudio: return setup::fix::TestSystemAudio{};
    case FixAction::DownloadModel: return setup::fix::Download{fix.payload};
    case FixAction::EnableAutostart: return setup::fix::EnableAutostart{};
    case FixAction::StartService: return setup::fix::StartService{};
    case FixAction::OpenAiSettings:
    case FixAction::EnableAutoRecording: break;
    }
    return setup::fix::HandledByWindow{};
}

// A download's progress goes to the debug log only; the caller waits for the end.
Status ensure(Result<std::filesystem::path> (*download)(const transcribe::TranscribeProgress&)) {
    SORVIK_TRY(download([](std::string_view stage, float fraction) { log_download_progress(stage, fraction); }));
    return {};
}

}  // namespace

Status set_auto_recording(bool on) {
    auto settings = SORVIK_TRY(config::load());
    settings.onboarded = true;
    settings.recording.enabled = on;
    SORVIK_TRY_VOID(config::save(settings));
    // A pause left set would keep it off; a service that is not running has nothing to lift.
    if (on) (void)daemon::set_paused(false);
    return {};
}

Status apply_fix(const HealthFix& fix) { return apply_fix(fix, {}); }

Status apply_fix(const HealthFix& fix, setup::FixServices services) {
    if (fix.action == FixAction::EnableAutoRecording) return set_auto_recording(true);
    if (!services.system_audio_test)
        services.system_audio_test = []() -> Status {
            // Silence is an answer, not a failure: the row shows it once the checks run again.
            SORVIK_TRY(system_audio_test());
            return {};
        };
    if (!services.ensure_vad_model)
        services.ensure_vad_model = [](const setup::Progress&) { return ensure(transcribe::models::ensure_vad_model); };
    if (!services.ensure_speaker_model)
        services.ensure_speaker_model = [](const setup::Progress&) {
            return ensure(transcribe::models::ensure_speaker_model);
        };
    if (!services.ensure_whisper_model)
        services.ensure_whisper_model = [](const std::string& name, const setup::Progress&) -> Status {
            SORVIK_TRY(transcribe::models::ensure_whisper_model(
                name, [](std::string_view stage, float fraction) { log_download_progress(stage, fraction); }));
            return {};
        };
    return setup::run(setup_action(fix), services);
}

}  // namespace sorvik::health
