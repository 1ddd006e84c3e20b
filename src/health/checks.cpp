/*
 * Builds the rows of a health report: permissions, recording, transcription, AI providers and disk
 * space, each with a level, a message and the fixes on offer. What the rows need from the system
 * comes largely through the callbacks in Sources, with system_sources supplying the real ones.
 * run_checks starts the provider probe on its own thread, builds the other rows meanwhile, then
 * waits for the probe until a deadline counted from the start. The rows are finally sorted by
 * group, keeping the order in which they were added within a group.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "audio/platform/platform.hpp"
#include "autostart/autostart.hpp"
#include "i18n/i18n.hpp"
#include "health/health.hpp"
#include "llm/cli.hpp"
#include "meeting/meeting.hpp"
#include "notify/notify.hpp"
#include "paths/paths.hpp"
#include "transcribe/onnx.hpp"
#include "util/channel.hpp"
#include "util/json.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "winsys/process.hpp"
#include "winsys/registry.hpp"

namespace sorvik::health {

namespace {

constexpr std::string_view kSettingsUrlSound = "ms-settings:sound";

// The messages are shown to the user: each in the interface language at the time of the check.
std::string tr(std::string_view english) { return std::string(i18n::tr(english)); }
using i18n::tr_args;

// The title is passed on in English as written; it is the message that callers run through tr or
// tr_args first.
HealthCheck row(std::string_view id, std::string_view group, std::string_view title, HealthLevel level,
                std::string message, std::vector<HealthFix> fixes = {}) {
    return HealthCheck{.id = id, .group = group, .title = title, .level = level, .message = std::move(message),
                       .fixes = std::move(fixes)};
}

HealthFix fix(std::string_view label, FixAction action, std::string payload = {}) {
    return HealthFix{.label = label, .action = action, .payload = std::move(payload)};
}

// Strips spaces and the control characters from tab to carriage return at both ends, leaving inner
// ones alone: " a b\r\n" becomes "a b". Text of nothing but white space becomes empty, which
// callers treat as not set.
std::string trimmed(std::string_view text) {
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

// A missing value does not count as a denial. The size test looks at the original text, so a
// longer or shorter spelling whose lower-cased form happens to read "deny" is not accepted.
bool is_deny(const std::optional<std::string>& value) {
    return value && util::lowercase(*value) == "deny" && value->size() == 4;
}

// Three switches are read from the widest to the narrowest: the whole device, this user's apps,
// then this user's desktop apps. The first one set to deny decides the message, so the user is
// sent to the switch that blocks the others. A value that is absent or holds something else lets
// the check go on to the next.
HealthCheck mic_permission() {
    using winsys::RegRoot;
    const std::string key(winsys::kMicrophoneConsentKey);
    constexpr std::string_view kFix = "ms-settings:privacy-microphone";
    auto problem = [&](std::string message) {
        return row("mic_permission", "permissions", "Microphone access", HealthLevel::Problem, std::move(message),
                   {fix("Open Settings", FixAction::OpenUrl, std::string(kFix))});
    };
    if (is_deny(winsys::reg_get_string(RegRoot::LocalMachine, key, "Value")))
        return problem(
            tr("Microphone access is turned off for this device, so your voice is recorded as silence. Turn on "
               "Settings \u2192 Privacy & security \u2192 Microphone \u2192 \"Microphone access\"."));
    if (is_deny(winsys::reg_get_string(RegRoot::CurrentUser, key, "Value")))
        return problem(
            tr("Apps are not allowed to use the microphone, so your voice is recorded as silence. Turn on Settings "
               "\u2192 Privacy & security \u2192 Microphone \u2192 \"Let apps access your microphone\"."));
    if (is_deny(winsys::reg_get_string(RegRoot::CurrentUser, key + "\\NonPackaged", "Value")))
        return problem(
            tr("Desktop apps are not allowed to use the microphone, so your voice is recorded as silence. Turn on "
               "Settings \u2192 Privacy & security \u2192 Microphone \u2192 \"Let desktop apps access your "
               "microphone\"."));
    return row("mic_permission", "permissions", "Microphone access", HealthLevel::Ok,
               tr("Desktop apps may use the microphone."));
}

using Locate = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// The fix that opens the sound settings: Windows' settings page, else the desktop's program
// when one is installed (nothing otherwise).
std::optional<HealthFix> sound_settings_fix(winsys::Platform platform, const Locate& locate) {
    if (platform == winsys::Platform::Windows)
        return fix("Sound settings", FixAction::OpenUrl, std::string(kSettingsUrlSound));
    // `locate` may be an empty function, as in the call from system_audio, and calling an empty
    // std::function throws.
    auto command = locate ? sound_settings_command(locate) : std::nullopt;
    if (!command) return std::nullopt;
    // The payload is text made from the program's file name and its arguments, such as
    // "gnome-control-center sound", without the folder it was found in.
    std::string shown = command->program.filename().string();
    for (const std::string& arg : command->args) shown += " " + arg;
    return fix("Sound settings", FixAction::OpenSoundSettings, std::move(shown));
}

// The last system-audio test of this program file, when it heard only silence (with the sound
// settings' fix when there is one), and the fix that runs the test (always last).
void add_last_audio_test(HealthCheck& r, const std::optional<HealthFix>& settings) {
    // A result that can't be read, as before the first test, adds no warning. One recorded by
    // another program file is ignored too, since it says nothing about how this one captures.
    auto last = read_audio_test(audio_test_file());
    if (last && !last->ok && last->exe == current_exe_text()) {
        // Adding the offset stored with the test gives the wall clock of that moment, whatever the
        // current zone is. A test at 12:30:45.6 UTC with an offset of two hours is floored to
        // 12:30:45 and shown as 14:30.
        const auto local = std::chrono::floor<std::chrono::seconds>(last->tested_at.instant) + last->tested_at.offset;
        const std::string error = last->error ? " (" + *last->error + ")" : "";
        r.level = HealthLevel::Warning;
        const std::string when = fmt::format("{:%Y-%m-%d %H:%M}", util::wall_fields(local));
        r.message = tr_args("The last test ({when}) captured only silence{error}. Check that an output device is "
                            "connected and not disabled, then test again.",
                            {{"when", when}, {"error", error}});
        if (settings) r.fixes.push_back(*settings);
    }
    r.fixes.push_back(fix("Test system audio", FixAction::TestSystemAudio));
}

// An unknown build number is shown as "unknown" and keeps the Ok level; a warning about the build
// needs a known number below 19041. The result of the last test is applied after that, and the
// sound settings fix needs no program lookup here, so an empty one is passed.
HealthCheck system_audio() {
    auto build = winsys::windows_build();
    const std::string build_text = build ? std::to_string(*build) : "unknown";
    HealthCheck r = row("system_audio", "permissions", "System audio recording", HealthLevel::Ok,
                        tr_args("Windows build {build} supports per-app audio capture; no permission is needed.",
                                {{"build", build_text}}));
    if (build && *build < 19041) {
        r.level = HealthLevel::Warning;
        r.message = tr_args(
            "Windows build {build} is too old for per-app audio capture (needs Windows 10 2004 or newer). Sorvik "
            "records everything played on the output device instead, including other apps' sounds.",
            {{"build", build_text}});
    }
    add_last_audio_test(r, sound_settings_fix(winsys::Platform::Windows, {}));
    return r;
}

// Sorvik's own setting comes first: with its notifications turned off, the state of the system's
// switch makes no difference and the row is Ok.
HealthCheck notifications(const config::Config& config) {
    constexpr auto id = "notifications";
    if (!config.recording.notify)
        return row(id, "permissions", "Notifications", HealthLevel::Ok,
                   tr("Recording notifications are turned off in Sorvik's settings."));
    auto value = winsys::reg_read_value(winsys::RegRoot::CurrentUser,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications",
                                        "ToastEnabled");
    // Off means a DWORD of four zero bytes, a test that doesn't depend on byte order. A missing
    // value, another type or another length counts as on, so a warning needs an explicit zero.
    const bool off = value && value->type == winsys::RegType::Dword && value->bytes.size() == 4 &&
                     std::all_of(value->bytes.begin(), value->bytes.end(), [](std::uint8_t b) { return b == 0; });
    if (off)
        return row(id, "permissions", "Notifications", HealthLevel::Warning,
                   tr("Windows notifications are turned off, so you won't see when a recording starts or stops. "
                      "Turn them on in Settings \u2192 System \u2192 Notifications."),
                   {fix("Open Settings", FixAction::OpenUrl, "ms-settings:notifications")});
    return row(id, "permissions", "Notifications", HealthLevel::Ok, tr("Notifications are on."));
}

// ---- The same three rows on Linux: no privacy switches or toast settings here; what decides is
// the audio server, its microphone and the desktop's notification service.

// A microphone that is there and not muted is what "access" comes down to.
HealthCheck linux_mic_access(audio::AudioBackend* backend, const std::optional<std::string>& backend_error) {
    constexpr auto id = "mic_permission";
    constexpr auto title = "Microphone access";
    // Without a back-end the microphone's state can't be known, so the level is Unknown. The
    // missing audio server itself is reported as a Problem by linux_system_audio, which gets the
    // same null pointer and error.
    if (!backend)
        return row(id, "permissions", title, HealthLevel::Unknown,
                   tr_args("Could not ask the audio server about the microphone: {error}",
                           {{"error", backend_error.value_or("no back-end")}}));
    auto devices = backend->input_devices();
    if (!devices)
        return row(id, "permissions", title, HealthLevel::Unknown,
                   tr_args("Could not ask the audio server about the microphone: {error}",
                           {{"error", devices.error().full()}}));
    // Loopback entries carry what is being played, not a voice, so a machine with nothing else
    // among its inputs counts as having no microphone. The devices are moved out of the list,
    // which is not used afterwards.
    std::vector<audio::AudioDevice> microphones;
    for (auto& d : *devices)
        if (!d.loopback) microphones.push_back(std::move(d));
    if (microphones.empty())
        return row(id, "permissions", title, HealthLevel::Problem,
                   tr("No microphone is connected, so your voice cannot be recorded. Connect a microphone or headset."));
    // The row judges a single microphone: the default one, or the first when none is marked. At
    // least one exists here because the empty case has returned. An unknown mute state counts as
    // not muted.
    auto chosen = std::find_if(microphones.begin(), microphones.end(), [](const auto& d) { return d.is_default; });
    if (chosen == microphones.end()) chosen = microphones.begin();
    if (chosen->muted.value_or(false))
        return row(id, "permissions", title, HealthLevel::Problem,
                   tr_args("The microphone {name} is muted, so your voice is recorded as silence. Unmute it in "
                           "the sound settings (or with the microphone mute key).",
                           {{"name", chosen->name}}));
    return row(id, "permissions", title, HealthLevel::Ok,
               tr_args("The microphone {name} is on; apps may use it without asking.", {{"name", chosen->name}}));
}

// The answer of a server is enough for Ok, as there is no permission to ask about. The last test's
// result and the test fix are added in both branches.
HealthCheck linux_system_audio(audio::AudioBackend* backend, const std::optional<std::string>& backend_error,
                               const Locate& locate) {
    HealthCheck r = row("system_audio", "permissions", "System audio recording", HealthLevel::Ok, "");
    if (!backend) {
        r.level = HealthLevel::Problem;
        r.message = tr_args("No audio server answers, so nothing can be recorded: {error}",
                            {{"error", backend_error.value_or("no back-end")}});
    } else {
        // The server's own description is preferred, with the back-end's name as the fallback, so
        // the sentence has a subject either way.
        const std::string server = backend->server_description().value_or(backend->name());
        r.message = tr_args("{server} records what each app plays; no permission is needed.", {{"server", server}});
    }
    add_last_audio_test(r, sound_settings_fix(winsys::Platform::Linux, locate));
    return r;
}

// Follows the Windows row: turned off in Sorvik's settings is Ok, and a missing service is a
// Warning because recording itself goes on. An unset `notification_service` callback is treated as
// no service.
HealthCheck linux_notifications(const config::Config& config, const Sources& sources) {
    constexpr auto id = "notifications";
    if (!config.recording.notify)
        return row(id, "permissions", "Notifications", HealthLevel::Ok,
                   tr("Recording notifications are turned off in Sorvik's settings."));
    const auto service = sources.notification_service ? sources.notification_service() : std::nullopt;
    if (!service)
        return row(id, "permissions", "Notifications", HealthLevel::Warning,
                   tr("No notification service answers on the session bus, so you won't see when a recording "
                      "starts or stops (the log still records it)."));
    // Either part may be empty: a name without a version loses the trailing space, and two empty
    // parts leave an empty text, shown as "unnamed".
    std::string found = trimmed(service->name + " " + service->version);
    if (found.empty()) found = "unnamed";
    return row(id, "permissions", "Notifications", HealthLevel::Ok, tr_args("Notifications are on ({service}).", {{"service", found}}));
}

// No state means the service isn't running, the one Problem here. With a state the row is Ok,
// whatever the state says, since it answers whether the service runs; the message tells the
// difference. A state text not listed below keeps the "listening for meetings" message.
HealthCheck service(const Sources& sources) {
    auto state = sources.service_state();
    if (!state)
        return row("service", "recording", "Background service", HealthLevel::Problem,
                   tr("The background service is not running, so meetings are not detected or recorded."),
                   {fix("Start service", FixAction::StartService)});
    std::string message = tr("Running \u2014 listening for meetings.");
    if (state->state == "error") message = tr("Running, but the recorder reported a problem \u2014 see the sidebar.");
    else if (state->state == "paused") message = tr("Running \u2014 automatic recording is paused.");
    else if (state->state == "disabled")
        message = tr("Running \u2014 automatic recording is off (turn it on in the sidebar).");
    else if (state->state == "recording") message = tr("Running \u2014 recording a meeting right now.");
    return row("service", "recording", "Background service", HealthLevel::Ok, std::move(message));
}

// A Warning and not a Problem, because meetings are still recorded once Sorvik has been opened.
HealthCheck autostart_row(const Sources& sources) {
    if (sources.autostart_enabled())
        return row("autostart", "recording", "Start at login", HealthLevel::Ok,
                   tr("The background service starts automatically when you log in."));
    return row("autostart", "recording", "Start at login", HealthLevel::Warning,
               tr("The background service does not start at login; after a restart, meetings are not recorded "
                  "until you open Sorvik."),
               {fix("Enable", FixAction::EnableAutostart)});
}

HealthCheck consent(const config::Config& config) {
    if (config.onboarded)
        return row("recording_consent", "recording", "Automatic recording consent", HealthLevel::Ok,
                   tr("You agreed to record meetings automatically."));
    return row("recording_consent", "recording", "Automatic recording consent", HealthLevel::Problem,
               tr("The first-run setup has not been completed. Open Sorvik and confirm that meetings should be "
                  "recorded automatically (make sure the other participants are fine with being recorded)."),
               {fix("Turn on", FixAction::EnableAutoRecording)});
}

HealthCheck auto_recording(const config::Config& config) {
    // A control file that is missing or can't be read counts as not paused.
    auto control = daemon_files::read_json_control(paths::daemon_control_file());
    const bool paused = control && control->paused;
    constexpr auto id = "auto_recording";
    // The setting is tested before the pause. With both in effect the row names the setting,
    // because ending the pause alone would not bring automatic recording back.
    if (!config.recording.enabled)
        return row(id, "recording", "Automatic recording", HealthLevel::Warning,
                   tr("Automatic recording is turned off in Settings \u2192 Recording; meetings are only recorded "
                      "when you start them manually."));
    if (paused)
        return row(id, "recording", "Automatic recording", HealthLevel::Warning,
                   tr("Automatic recording is paused. Turn it back on with the switch in the sidebar or from the "
                      "tray icon."));
    return row(id, "recording", "Automatic recording", HealthLevel::Ok,
               tr("On: recording starts when a meeting app uses the microphone."));
}

// Opens a back-end of its own, apart from the one permission_checks uses. Failing to open it or to
// list the devices gives Unknown; a list that was read but is empty is a Problem.
HealthCheck input_device(const Sources& sources) {
    constexpr auto id = "input_device";
    constexpr auto title = "Microphone device";
    auto backend = sources.open_backend();
    if (!backend)
        return row(id, "recording", title, HealthLevel::Unknown,
                   tr_args("Could not list the microphones: {error}", {{"error", backend.error().full()}}));
    auto devices = (*backend)->input_devices();
    if (!devices)
        return row(id, "recording", title, HealthLevel::Unknown,
                   tr_args("Could not list the microphones: {error}", {{"error", devices.error().full()}}));
    if (devices->empty()) {
        HealthCheck r = row(id, "recording", title, HealthLevel::Problem,
                            tr("No microphone found. Connect a microphone or headset; meetings are detected when "
                               "an app starts using one."));
        // The settings fix is added when one can be offered; on a Linux desktop with none of the
        // known programs the row has no fix.
        if (auto settings = sound_settings_fix(winsys::kPlatform, sources.locate_program)) r.fixes.push_back(*settings);
        return r;
    }
    // A system may have microphones without marking one as the default; the message then gives the
    // count without a name.
    auto def = std::find_if(devices->begin(), devices->end(), [](const audio::AudioDevice& d) { return d.is_default; });
    if (def != devices->end())
        return row(id, "recording", title, HealthLevel::Ok,
                   tr_args("{count} microphone(s) (default: {name}).",
                           {{"count", std::to_string(devices->size())}, {"name", def->name}}));
    return row(id, "recording", title, HealthLevel::Ok,
               tr_args("{count} microphone(s).", {{"count", std::to_string(devices->size())}}));
}

struct WhisperSize {
    std::string_view name;
    std::string_view size;
};
// Sizes shown beside a model that is not downloaded yet. They are display text, so a model missing
// from this table still gets its row and its download fix, just without a size.
constexpr WhisperSize kWhisperSizes[] = {
    {"tiny", "75 MB"},          {"base", "142 MB"},
    {"small", "466 MB"},        {"medium", "1.5 GB"},
    {"large-v3-turbo-q5_0", "547 MB"}, {"large-v3-turbo-q8_0", "874 MB"},
    {"large-v3-turbo", "1.6 GB"}, {"large-v3-q5_0", "1.1 GB"},
    {"large-v3", "3.1 GB"},     {"small.en", "466 MB"},
    {"medium.en", "1.5 GB"},
};

// Three kinds of setup are told apart: the OpenAI engine, which needs a key and no local file; a
// model given as a file; and a model given by name, which is looked up in the models folder and
// can be downloaded.
HealthCheck whisper_model(const config::Config& config) {
    constexpr auto id = "whisper_model";
    const auto& t = config.transcription;
    if (t.engine == config::TranscriptionEngine::OpenAi) {
        // The key in the settings goes before the environment variable. It is trimmed first, so a
        // field holding just spaces falls through to the variable.
        std::string key = trimmed(config.llm.openai_api_key);
        if (key.empty()) key = util::env_nonempty("OPENAI_API_KEY").value_or("");
        if (key.empty())
            return row(id, "transcription", "Speech-to-text", HealthLevel::Problem,
                       tr("Transcription is set to the OpenAI API, but no OpenAI API key is configured."),
                       {fix("Add API key", FixAction::OpenAiSettings)});
        return row(id, "transcription", "Speech-to-text", HealthLevel::Ok,
                   tr_args("Uses the OpenAI transcription API ({model}); no local model needed.",
                           {{"model", t.openai_model}}));
    }
    constexpr auto title = "Speech-to-text model";
    const std::string& text = t.whisper_model;
    // An absolute path or a name ending in ".bin" is taken as a file and used as written, so a
    // relative one is resolved against the current folder. Anything else, such as "small", is a
    // model name.
    if (std::filesystem::path(text).is_absolute() || text.ends_with(".bin")) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(text, ec))
            return row(id, "transcription", title, HealthLevel::Ok,
                       tr_args("Using {file} ({size}).", {{"file", text}, {"size", file_size_text(text)}}));
        // No download fix is offered here: that fix carries a model name as its payload, and this
        // branch has just a path.
        return row(id, "transcription", title, HealthLevel::Problem,
                   tr_args("The chosen model file {file} does not exist. Choose a model on the AI & models page.",
                           {{"file", text}}));
    }
    // The setting may be written with or without the file prefix: "ggml-small" and "small" both
    // become "small" and are looked up as "ggml-small.bin". The loop also removes a repeated
    // prefix. The shortened name is what the table lookup, the message and the download payload
    // use.
    std::string name = trimmed(text);
    while (name.starts_with("ggml-")) name.erase(0, 5);
    if (auto file = model_file("ggml-" + name + ".bin"))
        return row(id, "transcription", title, HealthLevel::Ok,
                   tr_args("Whisper {name} installed ({size}).", {{"name", name}, {"size", file_size_text(*file)}}));
    // The leading space is part of the value, because {size} follows {name} directly in the
    // message: "small" gives "small (466 MB)", and an unlisted name is followed by nothing.
    std::string size;
    for (const auto& w : kWhisperSizes)
        if (w.name == name) size = fmt::format(" ({})", w.size);
    return row(id, "transcription", title, HealthLevel::Problem,
               tr_args("Whisper model {name}{size} is not downloaded yet. Download it now, otherwise the first "
                       "meeting waits for the download.",
                       {{"name", name}, {"size", size}}),
               {fix("Download", FixAction::DownloadModel, name)});
}

// For the helper models beside the speech model. A missing one is a Warning, not a Problem, and
// `missing` explains what its absence means. `payload` is the short key the download fix carries,
// such as "vad", and differs from the file name.
HealthCheck side_model(std::string_view id, std::string_view title, std::string_view file, std::string missing,
                       std::string payload) {
    if (auto path = model_file(file))
        return row(id, "transcription", title, HealthLevel::Ok, tr_args("Installed ({size}).", {{"size", file_size_text(*path)}}));
    return row(id, "transcription", title, HealthLevel::Warning, std::move(missing),
               {fix("Download", FixAction::DownloadModel, std::move(payload))});
}

// Without its library speaker separation stays off, and every transcript says only "Others".
HealthCheck speaker_runtime_row(const Sources& sources) {
    // An unset callback and an empty path both mean that no location is known; the row is then a
    // Problem that names the library's file alone. A known path with no regular file at it is
    // shown in full, so the user sees where it was expected.
    const std::filesystem::path library = sources.speaker_runtime ? sources.speaker_runtime() : std::filesystem::path();
    std::error_code ec;
    if (!library.empty() && std::filesystem::is_regular_file(library, ec))
        return row("speaker_runtime", "transcription", "Speaker separation library", HealthLevel::Ok,
                   tr_args("Found at {path}.", {{"path", base::display(library)}}));
    return row("speaker_runtime", "transcription", "Speaker separation library", HealthLevel::Problem,
               tr_args("{file} is missing, so the other participants are not told apart. Build the program again "
                       "(scripts/run.sh), which puts the library beside it, or set SORVIK_ONNXRUNTIME_LIB to the "
                       "library's full path.",
                       {{"file", library.empty() ? std::string(transcribe::onnx::kRuntimeFile) : base::display(library)}}));
}

// Looks the program up through winsys directly, not through Sources, so substituted callbacks
// don't change this row.
HealthCheck ffmpeg_row() {
    if (auto found = winsys::locate_program("ffmpeg"))
        return row("ffmpeg", "transcription", "ffmpeg (optional)", HealthLevel::Ok,
                   tr_args("Found at {path}.", {{"path", found->string()}}));
    return row("ffmpeg", "transcription", "ffmpeg (optional)", HealthLevel::Warning,
               winsys::kPlatform == winsys::Platform::Windows
                   ? tr("Not installed. Optional: needed to import some audio/video formats and to extract video "
                        "keyframes (`winget install ffmpeg`).")
                   : tr("Not installed. Optional: needed to import some audio/video formats and to extract video "
                        "keyframes; install it with your package manager."));
}

// Adds one row on whether some provider is usable and, when the settings name a particular one, a
// second row about that choice. Empty `statuses` means that the probe gave no result in time,
// which is Unknown; an empty list inside it means that it finished and found nothing, which is a
// Problem.
void ai_rows(const config::Config& config, const std::optional<std::vector<llm::ProviderStatus>>& statuses,
             std::vector<HealthCheck>& rows) {
    const HealthFix providers = fix("AI providers", FixAction::OpenAiSettings);
    if (!statuses) {
        rows.push_back(row("llm_available", "ai", "AI provider", HealthLevel::Unknown,
                           tr("Still detecting installed AI tools; check again in a moment."), {providers}));
        return;
    }
    std::string usable;
    // The separator goes in front of each name but the first, giving "A, B" with no comma at the
    // end.
    for (const auto& s : *statuses)
        if (s.usable) usable += (usable.empty() ? "" : ", ") + std::string(llm::provider_label(s.kind));
    if (!usable.empty())
        rows.push_back(row("llm_available", "ai", "AI provider", HealthLevel::Ok, tr_args("Available: {providers}.", {{"providers", usable}})));
    else
        rows.push_back(row("llm_available", "ai", "AI provider", HealthLevel::Problem,
                           tr("No AI provider found, so meetings are transcribed but get no summary or action items. "
                              "Install the Claude Code, Codex, Copilot or Gemini CLI, or add an API key."),
                           {providers}));
    const std::string chosen = trimmed(config.llm.provider);
    // No provider was picked by hand, so there is no choice to check and the first row says it
    // all.
    if (chosen.empty() || chosen == "auto") return;
    constexpr auto id = "llm_configured";
    constexpr auto title = "Selected AI provider";
    auto kind = llm::parse_provider(chosen);
    if (!kind) {
        rows.push_back(row(id, "ai", title, HealthLevel::Problem,
                           tr_args("Unknown AI \"{name}\" in the settings. Choose one on the AI & models page.",
                                   {{"name", chosen}}),
                           {providers}));
        return;
    }
    auto status = std::find_if(statuses->begin(), statuses->end(),
                               [&](const llm::ProviderStatus& s) { return s.kind == *kind; });
    const std::string_view label = llm::provider_label(*kind);
    // A provider that is absent from the probe's list is treated like one found unusable; it just
    // has no reason to show.
    if (status != statuses->end() && status->usable) {
        rows.push_back(row(id, "ai", title, HealthLevel::Ok, tr_args("{name} is available.", {{"name", label}})));
        return;
    }
    // The colon belongs to the value, so the sentence reads "... but not available: reason. Fix it
    // ..." with a status text and "... but not available. Fix it ..." without one.
    const std::string why = status != statuses->end() ? ": " + status->text : "";
    rows.push_back(row(id, "ai", title, HealthLevel::Problem,
                       tr_args("{name} is selected but not available{why}. Fix it or choose another AI.",
                               {{"name", label}, {"why", why}}),
                       {providers}));
}

// True when every component of `prefix` leads `path`.
bool leads(const std::filesystem::path& prefix, const std::filesystem::path& path) {
    // Compares whole components and not characters, so "/mnt/a" leads "/mnt/a/x" but not
    // "/mnt/ab/x". The root "/" leads any absolute path.
    auto p = path.begin();
    for (const auto& part : prefix) {
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

// Decimal units, as in the limits of disk_space. Rounding can show "1.0 GB" for 999,999,999 bytes
// although that is still below the first limit.
std::string gigabytes(std::uint64_t bytes) { return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9); }

HealthCheck disk_space(const config::Config& config, const Sources& sources) {
    const std::filesystem::path folder = meeting::meetings_dir(config);
    std::filesystem::path probe = folder;
    std::error_code ec;
    // The meetings folder may not have been created yet, so the walk climbs to the nearest
    // ancestor that exists. The root is its own parent, which the last condition catches; without
    // it a failing check of the root would loop forever.
    while (!std::filesystem::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
        probe = probe.parent_path();
    // Links are resolved so that a meetings folder linked to another disk is measured on that
    // disk. If resolving fails, the path found above is used as it is.
    auto canonical = std::filesystem::canonical(probe, ec);
    if (!ec) {
        if (auto stripped = util::strip_verbatim_prefix(canonical)) probe = *stripped;
    }
    // Of the mounts that contain the folder the one with the longest path is the closest. For
    // "/home/u/Meetings" both "/" and "/home" match, and "/home" wins with 5 characters to 1. On
    // equal length the later entry wins, which is the file system mounted over the earlier one.
    std::optional<Disk> best;
    for (const Disk& d : sources.disks())
        if (leads(d.mount, probe) && (!best || d.mount.native().size() >= best->mount.native().size())) best = d;
    constexpr auto id = "disk_space";
    constexpr auto title = "Free disk space";
    if (!best)
        return row(id, "system", title, HealthLevel::Unknown,
                   tr_args("Could not determine free space for {folder}.", {{"folder", folder.string()}}));
    const std::string free = gigabytes(best->available);
    // Both limits are exclusive: exactly 1,000,000,000 bytes is a Warning and no longer a Problem,
    // and exactly 5,000,000,000 is Ok.
    if (best->available < 1'000'000'000)
        return row(id, "system", title, HealthLevel::Problem,
                   tr_args("Only {free} free on the disk with your meetings ({folder}). Recordings may fail: free "
                           "up space in Settings \u2192 Storage, or move the meetings folder.",
                           {{"free", free}, {"folder", folder.string()}}));
    if (best->available < 5'000'000'000)
        return row(id, "system", title, HealthLevel::Warning,
                   tr_args("{free} free on the disk with your meetings ({folder}). An hour of meeting needs about "
                           "250 MB, plus space for models. Settings \u2192 Storage can free up space.",
                           {{"free", free}, {"folder", folder.string()}}));
    return row(id, "system", title, HealthLevel::Ok,
               tr_args("{free} free on the disk with your meetings.", {{"free", free}}));
}

// The position in this list is the order of the report. A group that is not listed gets 5 and
// sorts after the known ones.
int group_rank(std::string_view group) {
    constexpr std::string_view kGroups[] = {"permissions", "recording", "transcription", "ai", "system"};
    for (int i = 0; i < 5; ++i)
        if (kGroups[i] == group) return i;
    return 5;
}

}  // namespace

bool group_less(std::string_view a, std::string_view b) { return group_rank(a) < group_rank(b); }

// Looks for a regular file of that name in the models folder; its content isn't examined. An error
// while asking, such as a folder that can't be read, gives the same answer as a missing file.
std::optional<std::filesystem::path> model_file(std::string_view name) {
    auto path = paths::models_dir() / std::string(name);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

// Cuts down to whole megabytes (decimal) before choosing the unit: 466,900,000 bytes show as "466
// MB", 999,999,999 as "999 MB" and 1,500,000,000 as "1.5 GB". Less than a megabyte shows as "0
// MB".
std::string size_text(std::uint64_t bytes) {
    const std::uint64_t m = bytes / 1'000'000;
    if (m >= 1000) return fmt::format("{:.1f} GB", static_cast<double>(m) / 1000.0);
    return fmt::format("{} MB", m);
}

// A size that can't be read is shown as "0 MB" and is not an error, so a row can still be built if
// the file disappears after it was found.
std::string file_size_text(const std::filesystem::path& path) {
    std::error_code ec;
    auto bytes = std::filesystem::file_size(path, ec);
    return size_text(ec ? 0 : bytes);
}

std::vector<Disk> mounted_disks() {
    std::vector<Disk> disks;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mount, rest;
    // Each line starts with the device and the mount point, separated by white space. getline then
    // takes the rest of the line, so that the next round starts at the next device.
    while (mounts >> device >> mount && std::getline(mounts, rest)) {
        // Mount points escape spaces and tabs as octal sequences.
        std::string decoded;
        for (std::size_t i = 0; i < mount.size(); ++i) {
            // "/media/My\040Disk" becomes "/media/My Disk": octal 040 is 32, a space. The i += 3
            // below and the loop's own step together skip the backslash and its three digits. The
            // kernel writes a backslash in a mount point as \134, so one seen here begins an
            // escape.
            if (mount[i] == '\\' && i + 3 < mount.size()) {
                decoded += static_cast<char>(std::stoi(mount.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += mount[i];
            }
        }
        struct statvfs info {};
        // A mount that can't be asked, for instance for lack of permission, is left out, and the
        // others are still listed.
        if (::statvfs(decoded.c_str(), &info) != 0) continue;
        // f_bavail counts the blocks an ordinary user may still fill, without those reserved for
        // root, and is measured in units of f_frsize. The cast comes before the multiplication so
        // that it is done in 64 bits.
        disks.push_back(Disk{.mount = decoded,
                             .available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize});
    }
    return disks;
}

// `fraction` runs from 0 to 1, so 0.5 is logged as "50%". The level is asked for first, which
// leaves nothing to do when debug messages are off.
void log_download_progress(std::string_view label, double fraction) {
    auto logger = util::log::get("sorvik::health");
    if (!logger->should_log(spdlog::level::debug)) return;
    SORVIK_DEBUG(logger, "{}: {:.0f}%", label, fraction * 100);
}

// Both platforms give three rows with the same ids: microphone, system audio and notifications.
// Windows returns before a back-end is opened. On Linux one back-end serves both audio rows, and
// they receive a plain pointer that is valid while `backend` lives; a failed open is passed on as
// null with the error text, not returned as an error.
std::vector<HealthCheck> permission_checks(winsys::Platform platform, const config::Config& config,
                                           const Sources& sources) {
    if (platform == winsys::Platform::Windows) return {mic_permission(), system_audio(), notifications(config)};
    auto backend = sources.open_backend();
    std::optional<std::string> error;
    if (!backend) error = backend.error().full();
    audio::AudioBackend* engine = backend ? backend->get() : nullptr;
    std::vector<HealthCheck> rows{linux_mic_access(engine, error), linux_system_audio(engine, error, sources.locate_program),
                                  linux_notifications(config, sources)};
    return rows;
}

Sources system_sources() {
    return Sources{
        .open_backend = [] { return audio::platform::open_backend(); },
        .probe =
            [](const config::LlmConfig& llm) {
                std::vector<llm::ProviderKind> kinds;
                // Asks about every provider by counting through the enumeration's values, which
                // relies on them running from 0 to kProviderKindCount - 1 without gaps.
                for (std::uint8_t k = 0; k < llm::kProviderKindCount; ++k) kinds.push_back(static_cast<llm::ProviderKind>(k));
                return llm::cli::probe_providers(kinds, llm);
            },
        .disks = [] { return mounted_disks(); },
        .service_state = [] { return daemon_files::read_state(); },
        .autostart_enabled = [] { return autostart::is_enabled(); },
        .notification_service = [] { return notify::find_service(); },
        .locate_program = [](std::string_view name) { return winsys::locate_program(name); },
        .speaker_runtime = [] { return transcribe::onnx::runtime_library_path(); },
    };
}

// Tries the programs in the order listed and returns the first one installed, with the arguments
// that open its sound page where it needs them. `locate` is called without a test here, so it must
// not be empty; sound_settings_fix makes sure of that.
std::optional<winsys::Command> sound_settings_command(const Locate& locate) {
    struct Tool {
        std::string_view program;
        std::vector<std::string> args;
    };
    const Tool tools[] = {{"gnome-control-center", {"sound"}},
                          {"pavucontrol", {}},
                          {"pavucontrol-qt", {}},
                          {"kcmshell6", {"kcm_pulseaudio"}},
                          {"kcmshell5", {"kcm_pulseaudio"}}};
    for (const Tool& tool : tools)
        if (auto found = locate(tool.program)) return winsys::Command{.program = *found, .args = tool.args};
    return std::nullopt;
}

std::vector<HealthCheck> run_checks(const config::Config& config) { return run_checks(config, system_sources()); }

std::vector<HealthCheck> run_checks(const config::Config& config, const Sources& sources) {
    // Taken before the probe starts, so the time spent on building the other rows counts against
    // the probe's limit.
    const auto start = std::chrono::steady_clock::now();
    auto [tx, rx] = util::make_channel<std::vector<llm::ProviderStatus>>();
    // Never joined: a probe still running when the wait ends finishes on its own and its send is lost.
    std::thread([probe = sources.probe, llm = config.llm, tx = std::move(tx)]() mutable {
        // The thread may outlive this call, so it works on its own copies of the probe function
        // and the settings and owns the sending end. An exception leaving a thread's function
        // would end the whole program, hence the catch for everything.
        try {
            tx.send(probe(llm));
        } catch (...) {
            // An early end reads as a time-out to the waiting run.
        }
    }).detach();

    std::vector<HealthCheck> rows;
    for (auto& r : permission_checks(winsys::kPlatform, config, sources)) rows.push_back(std::move(r));
    rows.push_back(service(sources));
    rows.push_back(autostart_row(sources));
    rows.push_back(consent(config));
    rows.push_back(auto_recording(config));
    rows.push_back(input_device(sources));
    rows.push_back(whisper_model(config));
    rows.push_back(side_model("vad_model", "Voice activity model", "ggml-silero-v5.1.2.bin",
                              tr("Not downloaded yet (2 MB). Without it a simpler speech detector is used, which "
                                 "may cut words or transcribe noise."),
                              "vad"));
    // The speaker model and its library matter just when the other participants are to be told
    // apart, so both rows are left out when that is turned off.
    if (config.transcription.diarize_remote)
        rows.push_back(side_model("speaker_model", "Speaker recognition model", "wespeaker_en_voxceleb_CAM++.onnx",
                                  tr("Not downloaded yet (~30 MB). It separates the other participants by voice; "
                                     "it downloads on first use, or now."),
                                  "speaker"));
    if (config.transcription.diarize_remote) rows.push_back(speaker_runtime_row(sources));
    rows.push_back(ffmpeg_row());

    // With a limit of 5 s and 2 s spent on the rows above, 3 s of waiting are left. If they took
    // longer than the limit the wait is zero, never negative, and a result that has already
    // arrived can still be picked up.
    const auto deadline = start + sources.probe_limit;
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    std::vector<llm::ProviderStatus> statuses;
    std::optional<std::vector<llm::ProviderStatus>> result;
    // Anything but a received item leaves `result` empty, which ai_rows reports as still
    // detecting.
    if (rx.recv_timeout(statuses, left) == util::RecvStatus::Item) result = std::move(statuses);
    ai_rows(config, result, rows);
    rows.push_back(disk_space(config, sources));

    // A stable sort keeps rows of one group in the order they were added, so the speaker library
    // stays below the speaker model and the chosen provider below the general AI row.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HealthCheck& a, const HealthCheck& b) { return group_less(a.group, b.group); });
    return rows;
}

}  // namespace sorvik::health
