// The health checklist: one row per thing that must be right for meetings to be recorded and
// written up (permissions, the recorder, models, AI providers, disk space), each with its verdict,
// a display message and the fixes the user can apply. It only reads: no check changes a setting
// or a file, and every failure a check meets becomes its row's level and message. Carrying out a
// row's fix (apply_fix) is the one thing here that changes anything.
//
// Thread-safety: run_checks runs on the calling thread; only the AI provider probe runs beside
// it, on a detached thread that owns a copy of the settings and its end of a channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.hpp"
#include "base/error.hpp"
#include "config/config.hpp"
#include "daemon_files/files.hpp"
#include "llm/llm.hpp"
#include "model/model.hpp"
#include "notify/notify.hpp"
#include "winsys/platform.hpp"
#include "winsys/process.hpp"

namespace sorvik::health {

enum class HealthLevel : std::uint8_t { Ok = 0, Warning = 1, Problem = 2, Unknown = 3 };

enum class FixAction : std::uint8_t {
    OpenUrl,
    RecordToPrompt,  // the user records so the system asks for the permission; then check again
    TestSystemAudio,
    DownloadModel,
    EnableAutostart,
    StartService,
    OpenAiSettings,
    EnableAutoRecording,
    OpenSoundSettings,  // the desktop's sound settings program (Linux; see sound_settings_command)
};

struct HealthFix {
    std::string_view label;
    FixAction action = FixAction::OpenUrl;
    std::string payload;  // the text of OpenUrl, the model name of DownloadModel
    bool operator==(const HealthFix&) const = default;
};

struct HealthCheck {
    std::string_view id;
    std::string_view group;
    std::string_view title;
    HealthLevel level = HealthLevel::Unknown;
    std::string message;
    std::vector<HealthFix> fixes;
};

// The last system-audio test, as stored in "system-audio-test.json".
struct AudioTest {
    bool ok = false;
    model::DateTime tested_at;
    std::string exe;
    float peak = 0;
    std::optional<std::string> error;
};

std::filesystem::path audio_test_file();
Status write_audio_test(const std::filesystem::path& path, const AudioTest& test);
Result<AudioTest> read_audio_test(const std::filesystem::path& path);

// Plays a short quiet tone and listens through the system-audio capture; stores the outcome in
// audio_test_file(). True when audio was heard, false for silence, or the failing step's error.
Result<bool> system_audio_test();
// Starts the program that plays the tone file once, beside the listening.
using StartPlayer = std::function<Result<winsys::BackgroundChild>(const std::filesystem::path& tone)>;
// The same over a given back-end and tone player.
Result<bool> system_audio_test(const std::function<Result<std::unique_ptr<audio::AudioBackend>>()>& open_backend,
                               const StartPlayer& start_player);
// The test tone: 1.5 s of 440 Hz at -30 dB with 20 ms fades, 48 kHz mono 16-bit.
std::vector<std::int16_t> test_tone();

// The running program file, canonical; as reported when that fails; empty when even that fails.
std::string current_exe_text();

// True when `a` ranks before `b`: permissions, recording, transcription, ai, system, others.
bool group_less(std::string_view a, std::string_view b);

// One mounted file system and the bytes an ordinary user may still write to it.
struct Disk {
    std::filesystem::path mount;
    std::uint64_t available = 0;
};

// What the checklist reads from outside the settings; the defaults read the real system. Tests
// put stand-ins here.
struct Sources {
    std::function<Result<std::unique_ptr<audio::AudioBackend>>()> open_backend;
    std::function<std::vector<llm::ProviderStatus>(const config::LlmConfig&)> probe;
    std::function<std::vector<Disk>()> disks;
    std::function<std::optional<daemon_files::DaemonState>()> service_state;
    std::function<bool()> autostart_enabled;
    std::function<std::optional<notify::ServiceInfo>()> notification_service;
    // Finds an installed program by name (winsys::locate_program); none: nothing is installed.
    std::function<std::optional<std::filesystem::path>(std::string_view)> locate_program;
    std::function<std::filesystem::path()> speaker_runtime;  // the speaker-separation library's file
    std::chrono::milliseconds probe_limit{1800};
};

// The command that opens the desktop's sound settings, from the first of these that `locate`
// finds: GNOME's Settings on its Sound page, PulseAudio Volume Control (GTK, then Qt), KDE's
// audio module (Plasma 6, then 5). Nothing when none is installed: then no row offers the fix.
std::optional<winsys::Command> sound_settings_command(
    const std::function<std::optional<std::filesystem::path>(std::string_view)>& locate);
Sources system_sources();

// The three permission rows (microphone access, system audio recording, notifications) as
// `platform` answers them: on Windows from its privacy switches, build number and toast setting;
// on Linux from the audio server (a microphone that is there and not muted, the server and its
// version) and the desktop's notification service. run_checks asks for the build's own platform.
std::vector<HealthCheck> permission_checks(winsys::Platform platform, const config::Config& config,
                                           const Sources& sources);

// Every check in its fixed order, sorted stably by group. Never fails.
std::vector<HealthCheck> run_checks(const config::Config& config);
std::vector<HealthCheck> run_checks(const config::Config& config, const Sources& sources);

// The file `name` in the models folder when it is a regular file.
std::optional<std::filesystem::path> model_file(std::string_view name);
// "547 MB", "1.6 GB", "0 MB" when the size cannot be read.
std::string file_size_text(const std::filesystem::path& path);
std::string size_text(std::uint64_t bytes);

// The mounted file systems of this machine.
std::vector<Disk> mounted_disks();

// The progress report handed to a model download: logged at debug level only.
void log_download_progress(std::string_view label, double fraction);

// What `sorvik autorecord on` or `off` does: the user's answer to the first-run question is
// stored (onboarded), automatic recording is turned on or off, and turning it on lifts a pause.
Status set_auto_recording(bool on);

// What carrying out a fix uses of the system; each one left unset is the real one. Tests put
// stand-ins here.
struct FixServices {
    // Opens a target (a settings page, a link or a file) with the system's default handler.
    std::function<Status(const std::string& target)> open_target;
    std::function<Status()> system_audio_test;
    // Downloads "vad", "speaker" or the named Whisper model.
    std::function<Status(const std::string& model)> download_model;
    std::function<Status()> enable_autostart;
    // Starts this program again, detached, as `app --hidden`.
    std::function<Status()> start_service;
    // Finds an installed program (the sound settings') and starts a program detached.
    std::function<std::optional<std::filesystem::path>(std::string_view)> locate_program;
    std::function<Status(const winsys::Command&)> start_detached;
};

// Carries out the fix on the calling thread and returns once it is done: OpenUrl opens its text
// with the default handler, xdg-open ("opening {text}"), TestSystemAudio runs system_audio_test
// and fails only when the test failed (silence is no failure), DownloadModel downloads "vad",
// "speaker" or the named Whisper model with its progress in the debug log, EnableAutostart turns
// start at login on, StartService starts this program detached as `app --hidden` ("starting
// Sorvik in the background"), EnableAutoRecording is set_auto_recording(true),
// OpenSoundSettings starts sound_settings_command detached ("opening the sound settings", and
// "no sound settings program is installed" without one); OpenAiSettings belongs to the window
// and fails with "handled by the UI".
Status apply_fix(const HealthFix& fix);
Status apply_fix(const HealthFix& fix, const FixServices& services);

}  // namespace sorvik::health
