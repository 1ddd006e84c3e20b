/*
 * Checks the health rows that run_checks and permission_checks build from a configuration and a
 * Sources, along with the system audio test, its stored result and the helpers for sizes and sound
 * settings. Most tests take the fixed answers of stand_ins, replace the one source they are about,
 * and look rows up by id with find or has. FakeBackend stands in for the audio system and sends a
 * single chunk at a chosen level for each system capture. The registry store, the environment and
 * the interface language outlive a single test, so they are reset or guarded. permission_checks
 * takes the platform as an argument, which lets Windows and Linux rows be tested on one machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "health/health.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "support/session_bus.hpp"
#include "support/testing.hpp"
#include "winsys/registry.hpp"

namespace sorvik::health {
namespace {

using winsys::RegRoot;

// No thread or device stands behind this stream, so stop has nothing to end. The chunk it stands
// for was already sent by open_system.
class FakeStream : public audio::CaptureStream {
public:
    bool is_alive() const override { return true; }
    std::string description() const override { return "fake stream"; }
    void stop() override {}
};

// A back-end whose devices and captured level the test chooses.
class FakeBackend : public audio::AudioBackend {
public:
    std::vector<audio::AudioDevice> inputs;
    // A non-empty list means that some program is playing already, in which case the audio test
    // plays no tone of its own.
    std::vector<audio::AudioApp> players;
    // Sent as the pair +level and -level, so the peak of a capture equals this value: 0.5 gives
    // the samples 0.5 and -0.5 and a peak of 0.5.
    float level = 0;
    std::string name() override { return "fake"; }
    std::optional<std::string> server_description() override { return "pulseaudio 16.1"; }
    Result<std::vector<audio::AudioApp>> mic_users() override { return std::vector<audio::AudioApp>{}; }
    Result<std::vector<audio::AudioApp>> audio_players() override { return players; }
    Result<std::vector<audio::AudioDevice>> input_devices() override { return inputs; }
    Result<std::vector<audio::AudioDevice>> output_devices() override { return std::vector<audio::AudioDevice>{}; }
    Result<std::unique_ptr<audio::CaptureStream>> open_mic(std::optional<audio::EndpointRef>, audio::ChunkTx) override {
        return fail_fmt("no mic");
    }
    // Points to a list owned by the test, because the backend itself is handed over to the code
    // under test and can't be inspected afterwards. The list must outlive the backend; null
    // records nothing.
    std::vector<audio::SystemCaptureRequest>* requests = nullptr;
    Result<std::unique_ptr<audio::CaptureStream>> open_system(audio::SystemCaptureRequest request, audio::ChunkTx tx) override {
        if (requests) requests->push_back(request);
        // The chunk goes out before the stream is returned, so the receiver has its data without
        // waiting for a capture thread.
        tx.send(audio::AudioChunk{.samples = {level, -level}, .sample_rate = 48000});
        return std::unique_ptr<audio::CaptureStream>(std::make_unique<FakeStream>());
    }
    std::vector<std::string> diagnose() override { return {"line one", "line two"}; }
    std::optional<std::string> mic_silence_hint(std::optional<audio::EndpointRef>) override { return std::nullopt; }
};

// Gives a test its own SORVIK_HOME and an empty registry store. The store is cleared at both ends,
// so values left by an earlier test can't turn up here and values set here don't leak into the
// next. The constructor body runs once env is in place and the destructor body before env is
// undone, so both clears happen with the temporary home in force. As env reads dir, dir must stay
// declared first.
struct Home {
    testing::TempDir dir;
    testing::EnvGuard env{"SORVIK_HOME", dir.path().string()};
    Home() { winsys::registry_store_clear_all(); }
    ~Home() { winsys::registry_store_clear_all(); }
};

// Builds sources with fixed answers. The lambdas copy their arguments because they are called
// after this function has returned, and each open_backend call makes a new FakeBackend. Fields not
// named here keep the defaults of Sources, and a test may replace any field before running the
// checks.
Sources stand_ins(std::vector<audio::AudioDevice> inputs, std::uint64_t free_bytes) {
    return Sources{
        .open_backend =
            [inputs] {
                auto b = std::make_unique<FakeBackend>();
                b->inputs = inputs;
                return Result<std::unique_ptr<audio::AudioBackend>>(std::move(b));
            },
        .probe = [](const config::LlmConfig&) {
            // One provider is usable and one is not, so a table can show both outcomes: the first
            // is listed as available, while the text of the second ends up in the llm_configured
            // message when that provider is selected.
            return std::vector<llm::ProviderStatus>{{.kind = llm::ProviderKind::ClaudeCli, .usable = true},
                                                    {.kind = llm::ProviderKind::OpenAi, .usable = false, .text = "no key"}};
        },
        .disks = [free_bytes] { return std::vector<Disk>{{.mount = "/", .available = free_bytes}}; },
        .service_state = [] { return std::optional<daemon_files::DaemonState>(daemon_files::DaemonState{.state = "error"}); },
        .autostart_enabled = [] { return false; },
    };
}

// Returns a reference into rows, which is valid only while that vector lives and is not assigned
// again. With a temporary vector the result may be used only within the same expression. A missing
// id throws, which fails the test with the id in the message instead of reading a row that isn't
// there.
const HealthCheck& find(const std::vector<HealthCheck>& rows, std::string_view id) {
    for (const auto& r : rows)
        if (r.id == id) return r;
    throw std::runtime_error("no row " + std::string(id));
}

// For rows whose absence is a valid result, where find would throw.
bool has(const std::vector<HealthCheck>& rows, std::string_view id) {
    return std::any_of(rows.begin(), rows.end(), [&](const HealthCheck& r) { return r.id == id; });
}

TEST(HealthChecks, MicrophoneConsentPlaces) {
    struct Case {
        std::optional<std::string> machine, user, desktop;
        HealthLevel level;
        std::string starts;
    };
    const std::string key(winsys::kMicrophoneConsentKey);
    // The places are judged from the widest to the narrowest: device, user, desktop apps. In the
    // first row both machine and user refuse and the device message wins; its capitals show that
    // case is ignored. "Denied" and the empty string are not "deny", so the third row falls
    // through to the desktop value, and the fourth, with no refusal left, is Ok.
    const std::vector<Case> cases = {
        {"DENY", "deny", std::nullopt, HealthLevel::Problem, "Microphone access is turned off for this device"},
        {std::nullopt, "Deny", std::nullopt, HealthLevel::Problem, "Apps are not allowed"},
        {"Denied", "", "deny", HealthLevel::Problem, "Desktop apps are not allowed"},
        {"Denied", "", std::nullopt, HealthLevel::Ok, "Desktop apps may use the microphone."},
    };
    for (const Case& c : cases) {
        Home home;
        // An absent optional leaves the value out of the store altogether, which is a different
        // case from storing the empty string.
        if (c.machine) winsys::registry_store_set(RegRoot::LocalMachine, key, "Value", *c.machine);
        if (c.user) winsys::registry_store_set(RegRoot::CurrentUser, key, "Value", *c.user);
        if (c.desktop) winsys::registry_store_set(RegRoot::CurrentUser, key + "\\NonPackaged", "Value", *c.desktop);
        auto rows = permission_checks(winsys::Platform::Windows, config::Config{}, stand_ins({}, 10'000'000'000));
        const auto& row = find(rows, "mic_permission");
        EXPECT_EQ(row.level, c.level) << c.starts;
        EXPECT_TRUE(row.message.starts_with(c.starts)) << row.message;
        EXPECT_EQ(row.fixes.size(), c.level == HealthLevel::Ok ? 0u : 1u);
    }
}

TEST(HealthChecks, TableFromStandIns) {
    Home home;
    winsys::registry_store_set(RegRoot::LocalMachine, winsys::kCurrentVersionKey, "CurrentBuildNumber", "18363");
    config::Config config;
    config.onboarded = true;
    config.recording.notify = false;
    // The repeated prefix is deliberate input: both are stripped, so the message and the download
    // payload below say "small".
    config.transcription.whisper_model = "ggml-ggml-small";
    config.llm.provider = "openai";
    std::filesystem::create_directories(paths::models_dir());
    // Contents of plain x characters are enough, as the row reports presence and size. 2'500'000
    // bytes are shown as 2 MB because megabytes are rounded down.
    std::ofstream(paths::models_dir() / "ggml-silero-v5.1.2.bin") << std::string(2'500'000, 'x');
    auto rows = run_checks(config, stand_ins({{.name = "Built-in"}, {.name = "Headset", .is_default = true}},
                                             999'999'999));

    std::vector<std::string_view> groups;
    for (const auto& r : rows) groups.push_back(r.group);
    // Rows must come back already in group order; neighbours of the same group are allowed.
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end(), group_less));

    const auto windows = permission_checks(winsys::Platform::Windows, config, stand_ins({}, 999'999'999));
    EXPECT_EQ(find(windows, "system_audio").level, HealthLevel::Warning);
    EXPECT_TRUE(find(windows, "system_audio").message.starts_with("Windows build 18363 is too old"));
    // recording.notify is false in this configuration, and notifications turned off there count as
    // Ok, not as a warning.
    EXPECT_EQ(find(rows, "notifications").level, HealthLevel::Ok);
    EXPECT_EQ(find(rows, "recording_consent").level, HealthLevel::Ok);
    EXPECT_EQ(find(rows, "service").level, HealthLevel::Ok);
    EXPECT_EQ(find(rows, "autostart").fixes.at(0).action, FixAction::EnableAutostart);
    // The default is the second device in the list, so the name shown follows is_default and not
    // the position.
    EXPECT_EQ(find(rows, "input_device").message, "2 microphone(s) (default: Headset).");
    const auto& whisper = find(rows, "whisper_model");
    EXPECT_EQ(whisper.message,
              "Whisper model small (466 MB) is not downloaded yet. Download it now, otherwise the first meeting "
              "waits for the download.");
    // The payload is the short model name, the same form that the download fix takes.
    EXPECT_EQ(whisper.fixes.at(0).payload, "small");
    EXPECT_EQ(find(rows, "vad_model").message, "Installed (2 MB).");
    EXPECT_EQ(find(rows, "speaker_model").fixes.at(0).payload, "speaker");
    EXPECT_EQ(find(rows, "llm_available").message, "Available: Claude Code CLI (subscription).");
    // The words "no key" are the text of the unusable OpenAi status in stand_ins, passed through
    // into the message.
    EXPECT_EQ(find(rows, "llm_configured").message,
              "OpenAI API key is selected but not available: no key. Fix it or choose another AI.");
    const auto& disk = find(rows, "disk_space");
    EXPECT_EQ(disk.level, HealthLevel::Problem);
    // This row writes gigabytes with one decimal, so 999'999'999 bytes round up to 1.0 GB here,
    // whereas size_text gives 999 MB for the same number.
    EXPECT_TRUE(disk.message.starts_with("Only 1.0 GB free")) << disk.message;

    config.transcription.diarize_remote = false;
    config.recording.enabled = false;
    // Assigning rows ends the life of the vector that whisper and disk refer to, so neither may be
    // used from here on.
    rows = run_checks(config, stand_ins({}, 5'000'000'000));
    EXPECT_FALSE(has(rows, "speaker_model"));
    EXPECT_EQ(find(rows, "input_device").level, HealthLevel::Problem);
    EXPECT_EQ(find(rows, "disk_space").level, HealthLevel::Ok);
    EXPECT_TRUE(find(rows, "auto_recording").message.starts_with("Automatic recording is turned off"));
    config.onboarded = false;
    rows = run_checks(config, stand_ins({}, 5'000'000'000));
    // Both onboarded and recording.enabled are false by now. Comparing the whole vector also
    // proves that no second fix is offered.
    EXPECT_EQ(find(rows, "recording_consent").fixes,
              (std::vector<HealthFix>{{.label = "Turn on", .action = FixAction::EnableAutoRecording}}));
}

// Speaker separation without its library says so as a problem, naming the file and the fix; the
// library the build put beside the program is found.
TEST(HealthChecks, AMissingSpeakerSeparationLibraryIsAProblemWithItsFix) {
    Home home;
    config::Config config;
    auto sources = stand_ins({}, 10'000'000'000);
    // The path lies in the temporary home, in a folder that was never created, so the file is
    // surely missing. The lambda refers to home and must not be called after the test ends.
    sources.speaker_runtime = [&] { return home.dir / "gone" / "libonnxruntime.so"; };
    const auto rows = run_checks(config, sources);
    const auto& missing = find(rows, "speaker_runtime");
    EXPECT_EQ(missing.level, HealthLevel::Problem);
    EXPECT_TRUE(missing.message.starts_with((home.dir / "gone" / "libonnxruntime.so").string() + " is missing"))
        << missing.message;
    EXPECT_NE(missing.message.find("scripts/run.sh"), std::string::npos) << missing.message;

    sources.speaker_runtime = system_sources().speaker_runtime;
    const auto found_rows = run_checks(config, sources);
    const auto& found = find(found_rows, "speaker_runtime");
    EXPECT_EQ(found.level, HealthLevel::Ok) << found.message;
    config.transcription.diarize_remote = false;
    // With speaker separation turned off the library isn't needed, so the row is left out instead
    // of being shown as Ok.
    EXPECT_FALSE(has(run_checks(config, sources), "speaker_runtime"));
}

// On Linux the three permission rows answer from this system: a microphone that is there and not
// muted, the audio server with its version, and the desktop's notification service on the bus.
TEST(HealthChecks, LinuxPermissionRowsAskTheAudioServerAndTheSessionBus) {
    Home home;
    struct Case {
        std::vector<audio::AudioDevice> inputs;
        HealthLevel level;
        std::string message;
    };
    // A loopback device doesn't count as a microphone, so the second case reads like having none.
    // In the third the default device decides: Headset is muted, and the unmuted Built-in beside
    // it doesn't help. In the fourth no device is marked as default, and the only one is used.
    const std::vector<Case> cases = {
        {{}, HealthLevel::Problem, "No microphone is connected, so your voice cannot be recorded. Connect a microphone or headset."},
        {{{.name = "Monitor of Speakers", .loopback = true}}, HealthLevel::Problem,
         "No microphone is connected, so your voice cannot be recorded. Connect a microphone or headset."},
        {{{.name = "Built-in"}, {.name = "Headset", .is_default = true, .muted = true}}, HealthLevel::Problem,
         "The microphone Headset is muted, so your voice is recorded as silence. Unmute it in the sound settings (or "
         "with the microphone mute key)."},
        {{{.name = "Built-in", .muted = false}}, HealthLevel::Ok, "The microphone Built-in is on; apps may use it without asking."},
    };
    config::Config config;
    for (const Case& c : cases) {
        auto sources = stand_ins(c.inputs, 10'000'000'000);
        // An empty optional means that no notification service answered, which makes the
        // notifications row a warning.
        sources.notification_service = [] { return std::optional<notify::ServiceInfo>{}; };
        const auto rows = permission_checks(winsys::Platform::Linux, config, sources);
        EXPECT_EQ(find(rows, "mic_permission").level, c.level) << c.message;
        EXPECT_EQ(find(rows, "mic_permission").message, c.message);
        EXPECT_EQ(find(rows, "system_audio").message, "pulseaudio 16.1 records what each app plays; no permission is needed.");
        EXPECT_EQ(find(rows, "notifications").level, HealthLevel::Warning);
    }
    auto gone = stand_ins({}, 10'000'000'000);
    gone.open_backend = [] { return Result<std::unique_ptr<audio::AudioBackend>>(fail_msg("no audio server is running")); };
    auto rows = permission_checks(winsys::Platform::Linux, config, gone);
    // Without an audio server nothing can be said about a microphone, so this row is Unknown. The
    // missing server itself is the Problem, and it is reported once, in the system_audio row with
    // the error text at its end.
    EXPECT_EQ(find(rows, "mic_permission").level, HealthLevel::Unknown);
    EXPECT_EQ(find(rows, "system_audio").level, HealthLevel::Problem);
    EXPECT_EQ(find(rows, "system_audio").message, "No audio server answers, so nothing can be recorded: no audio server is running");

    // The notification service as the system sources find it: on a private bus, the test's own.
    if (!testing::have_dbus_daemon()) SORVIK_SKIP_WITHOUT_TOOL("dbus-daemon is not installed");
    testing::TempDir runtime;
    // D-Bus clients may fall back to a socket in XDG_RUNTIME_DIR when no address is set. An empty
    // folder there keeps the desktop's own bus out of the test.
    testing::EnvGuard no_user_bus{"XDG_RUNTIME_DIR", runtime.path().string()};
    auto real = stand_ins({}, 10'000'000'000);
    real.notification_service = system_sources().notification_service;
    {
        // The block ends this guard before the private bus is started, so undoing it can't disturb
        // the address used afterwards.
        testing::EnvGuard no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
        EXPECT_EQ(find(permission_checks(winsys::Platform::Linux, config, real), "notifications").level,
                  HealthLevel::Warning);
    }
    testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    // Needs the address of a running bus, hence the order. It is also destroyed before the bus,
    // being declared later.
    testing::NotificationServer server(bus.address());
    ASSERT_TRUE(server.started());
    const auto with_service = permission_checks(winsys::Platform::Linux, config, real);
    const auto& found = find(with_service, "notifications");
    EXPECT_EQ(found.level, HealthLevel::Ok);
    EXPECT_EQ(found.message, "Notifications are on (test-notifier 1.0).");
}

TEST(HealthChecks, SlowProbeGivesOnlyTheUnknownAiRow) {
    Home home;
    config::Config config;
    config.llm.provider = "claude-cli";
    auto sources = stand_ins({}, 10'000'000'000);
    // The probe blocks until this promise is fulfilled. It may still be waiting when run_checks
    // has given up on it, so the lambda holds its own copy of the shared future instead of a
    // reference to a local.
    auto release = std::make_shared<std::promise<void>>();
    auto gate = release->get_future().share();
    sources.probe = [gate](const config::LlmConfig&) {
        gate.wait();
        return std::vector<llm::ProviderStatus>{{.kind = llm::ProviderKind::ClaudeCli, .usable = true}};
    };
    sources.probe_limit = std::chrono::milliseconds(20);
    auto rows = run_checks(config, sources);
    // Must come after run_checks, or the probe could answer in time, and must not be left out, or
    // the probe would wait without end.
    release->set_value();
    EXPECT_EQ(find(rows, "llm_available").level, HealthLevel::Unknown);
    // Without an answer from the probe nothing is known about the selected provider, so its row is
    // dropped and not guessed.
    EXPECT_FALSE(has(rows, "llm_configured"));
}

TEST(HealthChecks, StoredFailedTestOfThisProgramWarns) {
    Home home;
    // A failed test with a peak of 0 and no error, recorded by a program at another path. The same
    // record is used again below with only exe changed, so any difference in the rows comes from
    // that field.
    AudioTest other{.ok = false, .tested_at = model::DateTime::now(), .exe = "/elsewhere/sorvik", .peak = 0};
    ASSERT_TRUE(write_audio_test(audio_test_file(), other));
    auto rows = run_checks(config::Config{}, stand_ins({}, 10'000'000'000));
    EXPECT_EQ(find(rows, "system_audio").fixes.size(), 1u);

    AudioTest mine = other;
    mine.exe = current_exe_text();
    ASSERT_TRUE(write_audio_test(audio_test_file(), mine));
    auto back = read_audio_test(audio_test_file());
    ASSERT_TRUE(back);
    // The missing error must survive writing and reading as missing; an empty string would count
    // as an error being present.
    EXPECT_FALSE(back->error);
    rows = permission_checks(winsys::Platform::Windows, config::Config{}, stand_ins({}, 10'000'000'000));
    const auto& row = find(rows, "system_audio");
    EXPECT_EQ(row.level, HealthLevel::Warning);
    // With no stored error the sentence ends right after "silence", and the advice follows
    // directly.
    EXPECT_NE(row.message.find("captured only silence. Check"), std::string::npos) << row.message;
    ASSERT_EQ(row.fixes.size(), 2u);
    EXPECT_EQ(row.fixes[0].label, "Sound settings");
    EXPECT_EQ(row.fixes[1].action, FixAction::TestSystemAudio);
    // Linux without a sound settings program: the test is the only fix; with one, it is offered first.
    rows = permission_checks(winsys::Platform::Linux, config::Config{}, stand_ins({}, 10'000'000'000));
    EXPECT_EQ(find(rows, "system_audio").level, HealthLevel::Warning);
    // stand_ins sets no locate_program, and here that yields no sound settings fix.
    EXPECT_EQ(find(rows, "system_audio").fixes.size(), 1u);
    Sources with_mixer = stand_ins({}, 10'000'000'000);
    with_mixer.locate_program = [](std::string_view name) -> std::optional<std::filesystem::path> {
        if (name == "pavucontrol") return "/usr/bin/pavucontrol";
        return std::nullopt;
    };
    rows = permission_checks(winsys::Platform::Linux, config::Config{}, with_mixer);
    // The payload names the program that was found, and the settings fix stands before the test.
    EXPECT_EQ(find(rows, "system_audio").fixes,
              (std::vector<HealthFix>{{"Sound settings", FixAction::OpenSoundSettings, "pavucontrol"},
                                      {"Test system audio", FixAction::TestSystemAudio, ""}}));
}

TEST(SoundSettings, TheFirstInstalledProgramOpensThemAndNoneOffersNothing) {
    struct Case {
        std::vector<std::string_view> installed;
        std::optional<std::string> command;  // program and arguments; none: no fix
    };
    // The preference belongs to sound_settings_command, not to the order of the list: pavucontrol
    // is named first in the second case, yet gnome-control-center wins. Some programs need an
    // argument to reach the sound page, others are started bare. A general opener such as xdg-open
    // doesn't count as a settings program.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"pavucontrol", "gnome-control-center"}, "/bin/gnome-control-center sound"},
        {{"pavucontrol-qt", "kcmshell5"}, "/bin/pavucontrol-qt"},
        {{"kcmshell5"}, "/bin/kcmshell5 kcm_pulseaudio"},
        {{"xdg-open"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.value_or("none"));
        const auto locate = [&](std::string_view name) -> std::optional<std::filesystem::path> {
            if (std::find(c.installed.begin(), c.installed.end(), name) == c.installed.end()) return std::nullopt;
            return std::filesystem::path("/bin") / name;
        };
        const auto command = sound_settings_command(locate);
        ASSERT_EQ(command.has_value(), c.command.has_value());
        // The ASSERT above has shown that both sides agree, so having no command here is the
        // expected result and there is nothing to compare.
        if (!command) continue;
        std::string shown = command->program.string();
        for (const std::string& arg : command->args) shown += " " + arg;
        EXPECT_EQ(shown, *c.command);
    }
    // A missing microphone on Linux never offers Windows' settings page.
    Sources none = stand_ins({}, 10'000'000'000);
    const auto rows = run_checks(config::Config{}, none);
    for (const HealthFix& f : find(rows, "input_device").fixes) EXPECT_NE(f.payload, "ms-settings:sound");
}

TEST(HealthChecks, MessagesAreInTheInterfaceLanguage) {
    Home home;
    i18n::set_current_ui_language(i18n::UiLanguage::Japanese);
    const auto rows = run_checks(config::Config{}, stand_ins({}, 10'000'000'000));
    // The language is shared by the whole process, so it is set back before the first expectation,
    // where a throwing find could otherwise leave Japanese on for later tests. It also shows that
    // the texts are fixed when the rows are built, not when they are read.
    i18n::set_current_ui_language(i18n::UiLanguage::English);
    EXPECT_EQ(find(rows, "input_device").message,
              "マイクが見つかりません。マイクかヘッドセットを接続してください。アプリがマイクを使い始めると会議が検出されます。");
    EXPECT_EQ(find(rows, "disk_space").message, "会議を保存しているディスクの空きは 10.0 GB です。");
    EXPECT_EQ(find(rows, "service").message, "実行中ですが、レコーダーが問題を報告しました \u2014 サイドバーを確認してください。");
}

TEST(HealthSizes, DecimalMegabytesAndGigabytes) {
    EXPECT_EQ(size_text(1'600'000'000), "1.6 GB");
    // Gigabytes begin at exactly 1'000'000'000 bytes. One byte less is still given in megabytes
    // and rounded down, so it reads 999 MB and not 1000 MB.
    EXPECT_EQ(size_text(999'999'999), "999 MB");
    EXPECT_EQ(size_text(1'000'000'000), "1.0 GB");
    EXPECT_EQ(size_text(0), "0 MB");
}

TEST(SystemAudioTest, HeardSilentAndFailedAreStored) {
    Home home;
    struct Case {
        float level;
        bool players;  // something plays already: heard before any tone
        bool heard;
    };
    // The first case is heard from a program that already plays, the second only through the tone,
    // and the third gets a level too faint to count as heard.
    for (const Case& c : {Case{0.5f, true, true}, Case{0.5f, false, true}, Case{0.0001f, false, false}}) {
        std::vector<audio::SystemCaptureRequest> requests;
        std::filesystem::path played;
        std::uint32_t player_pid = 0;
        auto outcome = system_audio_test(
            [&] {
                auto b = std::make_unique<FakeBackend>();
                b->level = c.level;
                // system_audio_test owns the backend, so the requests are gathered in a list of
                // this loop that is still there afterwards.
                b->requests = &requests;
                if (c.players) b->players = {audio::AudioApp{.pid = 7, .name = "music"}};
                return Result<std::unique_ptr<audio::AudioBackend>>(std::move(b));
            },
            [&](const std::filesystem::path& tone) {
                // The size, 44 + 144'000 = 144'044 bytes, has to be checked inside the callback,
                // because the file is deleted by the time system_audio_test returns.
                EXPECT_EQ(std::filesystem::file_size(tone), 44u + 2 * 72000);
                played = tone;
                // Nothing is really played: the program ends at once, and the level comes from
                // FakeBackend. A real process is needed for its pid, which is read before the
                // child is handed over.
                auto child = winsys::start_background(winsys::Command{.program = "/bin/true"});
                if (child) player_pid = child->pid();
                return child;
            });
        ASSERT_TRUE(outcome) << outcome.error().full();
        // Silence is a successful result with the value false; an error is kept for a test that
        // could not be carried out.
        EXPECT_EQ(*outcome, c.heard);
        EXPECT_EQ(played.empty(), c.players);
        if (!c.players) {
            EXPECT_FALSE(std::filesystem::exists(played)) << "the tone file is deleted";
            // Two captures were opened: the first without target pids, the second on the player's
            // pid once it had started.
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].target_pids, std::vector<std::uint32_t>{player_pid}) << "the capture moves onto the player";
        }
        EXPECT_FALSE(requests.front().target_pids) << "every program but this one first";
        auto stored = read_audio_test(audio_test_file());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->ok, c.heard);
        // Compared exactly, so even 0.0001f must come back from the file as the same float.
        EXPECT_EQ(stored->peak, c.level);
        EXPECT_FALSE(stored->error);
    }
    auto failed = system_audio_test([] { return Result<std::unique_ptr<audio::AudioBackend>>(fail_fmt("no server")); },
                                    [](const std::filesystem::path&) { return winsys::start_background({.program = "/bin/true"}); });
    ASSERT_FALSE(failed);
    // A failure to open the backend is stored as well as returned, so a later health check can
    // tell its reason.
    EXPECT_EQ(read_audio_test(audio_test_file())->error, "no server");
    // The backend has its default level of 0 and no players, so the first capture hears nothing
    // and the test goes on to start the player, which fails.
    auto no_player = system_audio_test(
        [] { return Result<std::unique_ptr<audio::AudioBackend>>(std::make_unique<FakeBackend>()); },
        [](const std::filesystem::path&) { return winsys::start_background({.program = "/nonexistent/player"}); });
    ASSERT_FALSE(no_player);
    // Only the beginning is compared, since the rest of the text depends on the system. The stored
    // copy is then held against the whole returned error.
    EXPECT_TRUE(no_player.error().full().starts_with("starting the test tone player: spawning")) << no_player.error().full();
    EXPECT_EQ(read_audio_test(audio_test_file())->error, no_player.error().full());
}

}  // namespace
}  // namespace sorvik::health

