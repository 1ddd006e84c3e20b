/*
 * Runs the complete audio back-end over an emulated engine and a registry store that the tests
 * fill themselves. The fixture sets up endpoints, default roles and processes; a test then builds
 * a back-end from the engine, scripts sessions or failures, and checks lists, streams, diagnostic
 * lines or hints. The engine's call log shows when enumerators are created and COM is left, and
 * captured log text shows which warnings were written. Scripted failures are used up in order, so
 * their number decides whether the single retry succeeds. Stream tests also push audio through a
 * chosen emulated endpoint to prove which source was opened.
 */
#include "audio/windows/backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "audio/windows/emulated.hpp"
#include "audio/windows/system.hpp"
#include "util/log.hpp"
#include "winsys/registry.hpp"

namespace sorvik::audio::windows {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Collects every log line at debug level while it lives.
struct LogCapture {
    // The sink keeps a reference to this stream, so the stream must outlive the sink's use by the
    // logger.
    std::ostringstream text;
    LogCapture() {
        util::log::install({{std::make_shared<spdlog::sinks::ostream_sink_mt>(text), util::log::Level::Debug}}, false);
    }
    // Installing an empty sink list detaches the stream before it is destroyed. The sinks that
    // were there before are not restored, so two captures must not overlap in time.
    ~LogCapture() { util::log::install({}, false); }
    int count(const std::string& needle) const {
        const std::string all = text.str();
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa". An empty needle would match at every position, so callers
        // must not use one to mean "nothing logged".
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
        return n;
    }
};

// The store is reached through free functions and outlives any one engine, so the fixture clears
// it before and after each of its tests. Values must be set after SetUp has run, or they are
// wiped.
void set_build(const std::string& text) {
    winsys::registry_store_set(winsys::RegRoot::LocalMachine, winsys::kCurrentVersionKey, "CurrentBuildNumber", text);
}

void deny_microphone() {
    winsys::registry_store_set(winsys::RegRoot::CurrentUser, winsys::kMicrophoneConsentKey, "Value", "Deny");
}

struct BackendFixture : ::testing::Test {
    // Shared with the back-end that is built from it, which lets a test keep scripting and
    // inspecting the engine while the back-end is alive. Table-driven tests replace it for each
    // case.
    std::shared_ptr<EmulatedEngine> engine = std::make_shared<EmulatedEngine>();

    // Also called directly by tests that loop over cases. Those must first assign a new engine,
    // since this adds the endpoints and processes to whatever engine is current.
    void SetUp() override {
        winsys::registry_store_clear_all();
        engine->add_endpoint({.id = "{usb}", .friendly_name = "USB Mic", .enumerator_name = "USB",
                              .mix_format = pcm_format(kFormatPcm, 48000, 2, 16, 2)});
        // No enumerator name is given, which is why this input is listed with the connection
        // "unknown".
        engine->add_endpoint({.id = "{array}", .friendly_name = "Mic Array",
                              .mix_format = pcm_format(kFormatFloat, 16000, 1, 32, 4)});
        engine->add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                              .enumerator_name = "HDAUDIO", .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine->set_default(Direction::Capture, Role::Communications, "{usb}");
        engine->set_default(Direction::Capture, Role::Console, "{array}");
        engine->set_default(Direction::Render, Role::Console, "{speakers}");
        engine->add_process(10, 1, "meet.exe", "C:\\Apps\\meet.exe");
        // A child of pid 10 whose executable differs only in letter case, so choosing it for
        // capture should lead to its parent's tree.
        engine->add_process(11, 10, "MEET.EXE", std::nullopt);
        engine->add_process(20, 1, "chat.exe", std::nullopt);
    }
    void TearDown() override { winsys::registry_store_clear_all(); }

    // A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The caller gets null in that case and must check before using the result.
    std::unique_ptr<AudioBackend> backend() {
        auto made = make_backend(engine);
        EXPECT_TRUE(made) << made.error().full();
        return made ? std::move(*made) : nullptr;
    }

    // Compares whole log entries, not parts of them, and counts from the creation of the current
    // engine. Expected values in a test are therefore running totals.
    int calls(const std::string& what) const {
        auto log = engine->call_log();
        return static_cast<int>(std::count(log.begin(), log.end(), what));
    }

    // Delivers new audio before every wait and treats any status but Item as a reason to try
    // again. With 500 rounds of up to 20 ms it gives up after roughly 10 seconds. The chunk is
    // meaningful only when this returns true.
    static bool next_chunk(EmulatedEngine& engine, const std::string& id, ChunkRx& rx, AudioChunk& out) {
        for (int i = 0; i < 500; ++i) {
            engine.deliver(id, 480);
            if (rx.recv_timeout(out, 20ms) == util::RecvStatus::Item) return true;
        }
        return false;
    }
};

// Must match the engine's log entry exactly. Failed attempts to create an enumerator are logged
// under it as well, which matters for the totals in the retry test.
const char* kCreate = "CoCreateInstance(MMDeviceEnumerator)";

TEST_F(BackendFixture, ListsApplicationsPerEndpointAndDevicesWithTheirDefaults) {
    engine->add_session("{usb}", 10, SessionState::Active);
    engine->add_session("{array}", 10, SessionState::Active);    // one process on two inputs: two rows
    engine->add_session("{usb}", 20, SessionState::Inactive);    // not using it now
    engine->add_session("{array}", 20, SessionState::Expired);
    engine->add_session("{array}", 4242, SessionState::Active);  // this program
    engine->add_session("{usb}", 0, SessionState::Active);
    engine->add_session("{speakers}", 20, SessionState::Active);
    // The session is active and has a real pid, so only the system sounds flag can keep it out of
    // the players.
    engine->add_session("{speakers}", 30, SessionState::Active, /*system_sounds=*/true);
    auto audio = backend();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->name(), "emulated-wasapi");

    const EndpointRef usb{"{usb}", "USB Mic"}, array{"{array}", "Mic Array"}, speakers{"{speakers}", "Speakers"};
    auto users = audio->mic_users();
    ASSERT_TRUE(users) << users.error().full();
    EXPECT_EQ(*users, (std::vector<AudioApp>{{10, "meet", "C:\\Apps\\meet.exe", usb},
                                              {10, "meet", "C:\\Apps\\meet.exe", array}}));
    auto players = audio->audio_players();
    ASSERT_TRUE(players);
    EXPECT_EQ(*players, (std::vector<AudioApp>{{20, "chat", std::nullopt, speakers}}));

    // Communications and console defaults differ: both inputs are defaults. The own session
    // still makes its input in use.
    auto inputs = audio->input_devices();
    ASSERT_TRUE(inputs);
    EXPECT_EQ(*inputs, (std::vector<AudioDevice>{{"{usb}", "USB Mic", "usb", 48000, 2, true, false, true},
                                                  {"{array}", "Mic Array", "unknown", 16000, 1, true, false, true}}));
    auto outputs = audio->output_devices();
    ASSERT_TRUE(outputs);
    // Only the console role was set for this output, and that alone is enough to make it a
    // default.
    EXPECT_EQ(*outputs, (std::vector<AudioDevice>{{"{speakers}", "Speakers", "builtin", 48000, 2, true, false, true}}));
}

// An engine without endpoints, sessions or default roles is a normal state, so each query must
// succeed with an empty list.
TEST_F(BackendFixture, EmptyEngineGivesEmptyListsNotErrors) {
    auto empty = std::make_shared<EmulatedEngine>();
    auto audio = make_backend(empty);
    ASSERT_TRUE(audio);
    EXPECT_EQ((*audio)->mic_users().value(), std::vector<AudioApp>{});
    EXPECT_EQ((*audio)->input_devices().value(), std::vector<AudioDevice>{});
    EXPECT_EQ((*audio)->output_devices().value(), std::vector<AudioDevice>{});
}

TEST_F(BackendFixture, AFailedQueryIsRunOnceMoreOnAFreshEnumerator) {
    LogCapture logged;
    auto audio = backend();
    ASSERT_TRUE(audio);
    // Building the back-end already creates the first enumerator; the query after it must reuse
    // that one.
    EXPECT_EQ(calls(kCreate), 1);
    ASSERT_TRUE(audio->input_devices());
    EXPECT_EQ(calls(kCreate), 1);  // cached

    // A single scripted failure hits the first attempt only. The retry runs on a second
    // enumerator, succeeds, and the caller sees both inputs and no error; the log line is the only
    // trace.
    engine->fail_call(CallSite::EnumEndpoints, kFail);
    auto once = audio->input_devices();
    ASSERT_TRUE(once) << once.error().full();
    EXPECT_EQ(once->size(), 2u);
    EXPECT_EQ(calls(kCreate), 2);
    EXPECT_EQ(logged.count("audio endpoint query failed (EnumAudioEndpoints: Unspecified error (0x80004005)); "
                           "recreating the device enumerator"),
              1);

    // Failing twice returns the second error; the back-end keeps the enumerator the retry made.
    engine->fail_call(CallSite::EnumEndpoints, kFail);
    // The first attempt takes the unspecified error and the retry takes this one, so the different
    // codes show which of the two reaches the caller. The total goes from 2 to 3, and the next
    // successful query leaves it at 3.
    engine->fail_call(CallSite::EnumEndpoints, kAccessDenied);
    auto twice = audio->mic_users();
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().full(), "EnumAudioEndpoints: Access is denied. (0x80070005)");
    EXPECT_EQ(calls(kCreate), 3);
    ASSERT_TRUE(audio->audio_players());
    EXPECT_EQ(calls(kCreate), 3);

    // A retry whose new enumerator cannot be made fails with that error, and nothing is cached.
    engine->fail_call(CallSite::EnumEndpoints, kFail);
    engine->fail_call(CallSite::CreateEnumerator, kAccessDenied);
    auto no_enumerator = audio->output_devices();
    ASSERT_FALSE(no_enumerator);
    EXPECT_EQ(no_enumerator.error().full(), "creating IMMDeviceEnumerator: Access is denied. (0x80070005)");
    ASSERT_TRUE(audio->output_devices());
    // The total was 3 before this step. The retry's failed creation makes it 4, and since nothing
    // was cached the next query has to create another, which makes it 5.
    EXPECT_EQ(calls(kCreate), 5);
}

// Each successful entry into COM needs exactly one matching exit, and a refused entry needs none.
// An exit too many would close COM under other code on the same thread, so the counts are checked
// after the back-end is gone.
TEST_F(BackendFixture, ConstructionSetsUpComAndLeavesOnlyWhatItEntered) {
    struct Case {
        std::function<void(EmulatedEngine&)> script;
        std::string error;  // empty: construction succeeds
        int uninitialize;   // CoUninitialize calls once the back-end is gone
    };
    // The kFalse case still expects one exit, because COM counts that result as an entry. The last
    // case fails after COM was entered, so construction itself has to undo the entry before it
    // returns the error.
    const Case cases[] = {
        {[](EmulatedEngine&) {}, "", 1},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CoInitialize, kFalse); }, "", 1},
        // Already a single-threaded apartment: reused, and not left by the back-end.
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CoInitialize, kChangedMode); }, "", 0},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CoInitialize, kFail); },
         "CoInitializeEx failed: Unspecified error (0x80004005)", 0},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CreateEnumerator, kFail); },
         "creating IMMDeviceEnumerator: Unspecified error (0x80004005)", 1},
    };
    for (const Case& c : cases) {
        auto fresh = std::make_shared<EmulatedEngine>();
        c.script(*fresh);
        LogCapture logged;
        {
            // The inner block destroys the back-end before the call log is read. Without it the
            // final CoUninitialize would not have been logged yet.
            auto audio = make_backend(fresh);
            if (c.error.empty()) {
                EXPECT_TRUE(audio) << audio.error().full();
            } else {
                ASSERT_FALSE(audio);
                EXPECT_EQ(audio.error().full(), c.error);
            }
        }
        auto log = fresh->call_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "CoUninitialize"), c.uninitialize) << c.error;
        // Of the cases above, only the reused single-threaded apartment combines success with no
        // exit, so only that one must log the reuse message.
        if (c.uninitialize == 0 && c.error.empty()) {
            EXPECT_EQ(logged.count("COM already initialized as STA on this thread; reusing it"), 1);
        }
    }
    // A null engine is reported as an error result.
    EXPECT_FALSE(make_backend(nullptr));
}

TEST_F(BackendFixture, OpenMicCapturesFromTheChosenOrDefaultInput) {
    auto audio = backend();
    ASSERT_TRUE(audio);
    // With no device given, the input with the communications role is opened, not {array}, which
    // holds the console role. The second entry names {array} and must get it even though it is not
    // the first choice.
    for (auto [device, id, description] :
         {std::tuple{std::optional<EndpointRef>{}, "{usb}", "mic: USB Mic @ 48000 Hz x2"},
          std::tuple{std::optional<EndpointRef>{EndpointRef{"{array}", "Mic Array"}}, "{array}",
                     "mic: Mic Array @ 16000 Hz x1"}}) {
        // The sender is moved into the stream, so each case needs a channel of its own.
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = audio->open_mic(device, std::move(tx));
        ASSERT_TRUE(stream) << stream.error().full();
        EXPECT_EQ((*stream)->description(), description);
        AudioChunk chunk;
        EXPECT_TRUE(next_chunk(*engine, id, rx, chunk));
        (*stream)->stop();
    }
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // A named input that no longer exists is an error; the back-end must not quietly record from
    // the default input instead.
    auto gone = audio->open_mic(EndpointRef{"{gone}", "Old"}, std::move(tx));
    ASSERT_FALSE(gone);
    EXPECT_THAT(gone.error().full(), HasSubstr("audio endpoint {gone} not found"));
}

TEST_F(BackendFixture, OpenSystemCapturesTheRequestedTreesUnderTheirLabel) {
    // The emulated engine finds process loopback through endpoint ids. A positive number stands
    // for capturing that process tree, and a negative one for everything except it: 4242 is this
    // program's own pid, so "process:-4242" is all other audio.
    engine->add_endpoint({.id = "process:10", .direction = Direction::Render,
                          .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
    engine->add_endpoint({.id = "process:-4242", .direction = Direction::Render,
                          .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
    auto audio = backend();
    ASSERT_TRUE(audio);
    struct Case {
        std::optional<std::vector<std::uint32_t>> pids;
        std::string endpoint;
        std::string description;
    };
    // Pid 11 climbs to 10 because the names match when case is ignored, and stops there. No pids
    // at all and a list holding only 0 both end in capturing everything but this program.
    const Case cases[] = {
        // A child of the browser-like process (same executable, other letter case) captures the parent's tree.
        {std::vector<std::uint32_t>{11}, "process:10",
         "system: process loopback (meet [10]) @ 48000 Hz x2, playing on Speakers"},
        {std::nullopt, "process:-4242",
         "system: process loopback (all apps except sorvik) @ 48000 Hz x2, playing on Speakers"},
        {std::vector<std::uint32_t>{0}, "process:-4242",
         "system: process loopback (all apps except sorvik) @ 48000 Hz x2, playing on Speakers"},
    };
    for (const Case& c : cases) {
        auto [tx, rx] = util::make_channel<AudioChunk>();
        // No build number is stored in this test, and process loopback is still attempted. The
        // output hint is left empty, so the "playing on" part comes from the default output.
        auto stream = audio->open_system({c.pids, std::nullopt}, std::move(tx));
        ASSERT_TRUE(stream) << stream.error().full();
        EXPECT_EQ((*stream)->description(), c.description);
        AudioChunk chunk;
        // Audio is delivered only to the endpoint expected for this case, so receiving a chunk
        // proves that the stream was opened on that target and not merely labelled so.
        EXPECT_TRUE(next_chunk(*engine, c.endpoint, rx, chunk)) << c.description;
        (*stream)->stop();
    }
}

TEST_F(BackendFixture, OpenSystemOnAnOldBuildUsesEndpointLoopbackOnTheHintedOutput) {
    // Set before the back-end exists. Build 18363 is below 19041, the first with process loopback,
    // so the requested pid cannot be isolated and the whole hinted output is captured. The
    // description carries the reason for the fallback.
    set_build("18363");
    auto audio = backend();
    ASSERT_TRUE(audio);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = audio->open_system({std::vector<std::uint32_t>{10}, EndpointRef{"{speakers}", "Speakers"}},
                                     std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_THAT((*stream)->description(), HasSubstr("endpoint loopback on Speakers"));
    EXPECT_THAT((*stream)->description(), HasSubstr("[Windows build 18363 has no process loopback"));
}

// Shows how requested pids become capture roots. A pid climbs to its parent while both have the
// same executable name, ignoring case; roots that lie below another chosen root are dropped, and
// the rest keep the order of the request.
TEST(SystemTargets, RootsLabelsAndTheirLogLines) {
    auto engine = std::make_shared<EmulatedEngine>();
    engine->add_process(100, 1, "explorer.exe", "C:\\Windows\\explorer.exe");
    engine->add_process(200, 100, "app.exe", std::nullopt);
    engine->add_process(300, 200, "APP.exe", std::nullopt);
    engine->add_process(400, 1, "other.exe", std::nullopt);
    struct Case {
        std::optional<std::vector<std::uint32_t>> pids;
        std::optional<std::vector<std::uint32_t>> targets;
        std::string label;
        std::string logged;  // the record expected, or empty for none
    };
    // In the list {400, 300, 0}, 400 is its own root, 300 climbs to 200 and stops there because
    // explorer.exe is a different name, and 0 is discarded. Two separate trees remain, so the
    // mixing message is expected. Absent targets mean that all applications are captured.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "all apps except sorvik", ""},
        // 300 climbs to 200, which lies below 100: only 100 is left, so nothing is mixed.
        {std::vector<std::uint32_t>{300, 100}, std::vector<std::uint32_t>{100}, "explorer [100]", ""},
        {std::vector<std::uint32_t>{400, 300, 0}, std::vector<std::uint32_t>{400, 200}, "other [400], app [200]",
         "[INFO] system capture: 2 separate process trees [400, 200]; mixing them"},
        {std::vector<std::uint32_t>{}, std::nullopt, "all apps except sorvik",
         "[WARN] system capture: no valid target pids []; capturing all apps instead"},
        {std::vector<std::uint32_t>{0}, std::nullopt, "all apps except sorvik",
         "system capture: no valid target pids [0]; capturing all apps instead"},
        // A pid the table does not know is its own root and is named by its pid.
        {std::vector<std::uint32_t>{777}, std::vector<std::uint32_t>{777}, "pid 777 [777]", ""},
    };
    for (const Case& c : cases) {
        // Created inside the loop so that each case starts with empty text and the counts do not
        // include earlier records.
        LogCapture logged;
        auto chosen = loopback::choose_targets(*engine, c.pids);
        EXPECT_EQ(chosen.targets, c.targets) << c.label;
        EXPECT_EQ(chosen.label, c.label);
        // An empty expectation means no record about system capture at all, so the common prefix
        // is searched for instead of the empty string.
        if (c.logged.empty()) {
            EXPECT_EQ(logged.count("system capture:"), 0) << logged.text.str();
        } else {
            EXPECT_EQ(logged.count(c.logged), 1) << logged.text.str();
        }
    }
}

TEST_F(BackendFixture, DiagnoseLines) {
    // Shown whenever desktop microphone access is not denied. When it is denied, the denial
    // message takes its place.
    const std::string tip =
        "If your voice is missing from recordings, check Settings \u2192 Privacy & security \u2192 Microphone "
        "\u2192 \"Let desktop apps access your microphone\".";
    const std::string should_work = ": per-app audio capture (process loopback) should work; if it fails, sorvik falls "
                                    "back to capturing everything played on the output device.";
    struct Case {
        std::optional<std::string> build;
        bool denied;
        std::function<void(EmulatedEngine&)> script;
        std::vector<std::string> lines;
    };
    auto nothing = [](EmulatedEngine&) {};
    // The build numbers sit on both sides of each limit: 19040 is too old, 19041 to 20347 should
    // work, and 20348 or later is supported. Working device lists add no lines; only empty or
    // failed ones do.
    const Case cases[] = {
        {std::nullopt, false, nothing, {"Could not determine the Windows build number.", tip}},
        {"19040", false, nothing,
         {"Windows build 19040 is too old for per-app audio capture (needs Windows 10 2004 / build 19041+). sorvik "
          "will capture everything played on the default output device instead.",
          tip}},
        {"19041", false, nothing, {"Windows build 19041" + should_work, tip}},
        {"20347", false, nothing, {"Windows build 20347" + should_work, tip}},
        {"20348", true, nothing,
         {"Windows build 20348: per-app audio capture (process loopback) supported.",
          std::string(winsys::kMicrophoneDesktopAppsOffMessage)}},
        {"22631", false,
         [](EmulatedEngine& e) {
             e.unplug("{usb}");
             e.unplug("{array}");
             e.unplug("{speakers}");
         },
         {"Windows build 22631: per-app audio capture (process loopback) supported.", tip,
          "No active microphone found.", "No active output device found (system audio capture needs one)."}},
        // Each list fails on the first try and on its retry.
        {"22631", false,
         [](EmulatedEngine& e) {
             // Microphones are listed first and use up the first two results, outputs the last
             // two. The message for each list quotes its second error, which is why only the
             // microphones report denied access.
             for (HResult hr : {kFail, kAccessDenied, kFail, kFail}) e.fail_call(CallSite::EnumEndpoints, hr);
         },
         {"Windows build 22631: per-app audio capture (process loopback) supported.", tip,
          "Could not list microphones: EnumAudioEndpoints: Access is denied. (0x80070005)",
          "Could not list output devices: EnumAudioEndpoints: Unspecified error (0x80004005)"}},
    };
    for (const Case& c : cases) {
        // A new engine drops the previous case's unplugged devices and leftover failures. SetUp
        // then clears the registry, so the build number and the denial have to be written after
        // it.
        engine = std::make_shared<EmulatedEngine>();
        SetUp();
        if (c.build) set_build(*c.build);
        if (c.denied) deny_microphone();
        auto audio = backend();
        ASSERT_TRUE(audio);
        // Scripted only once the back-end exists, so the failures are met by the diagnosis and not
        // used up during construction.
        c.script(*engine);
        EXPECT_EQ(audio->diagnose(), c.lines);
    }
}

// A hint is given only for a known cause, with denial checked ahead of mute. A missing device or
// an unreadable mute state gives no hint, since guessing would mislead the user.
TEST_F(BackendFixture, SilenceHintNamesDenialOrMuteAndNothingElse) {
    const std::string muted =
        "It is muted in Windows: unmute it in Settings \u2192 System \u2192 Sound \u2192 Input (or with the "
        "microphone mute key).";
    struct Case {
        const char* what;
        std::optional<EndpointRef> device;
        std::function<void(EmulatedEngine&)> script;
        bool denied;
        std::optional<std::string> hint;
    };
    // When no device is named, the communications default {usb} is the one examined. Muting
    // {array} therefore changes nothing in the third case, although it is the console default.
    const Case cases[] = {
        {"default not muted", std::nullopt, [](EmulatedEngine&) {}, false, std::nullopt},
        {"default muted", std::nullopt, [](EmulatedEngine& e) { e.set_muted("{usb}", true); }, false, muted},
        {"other input muted, default not", std::nullopt, [](EmulatedEngine& e) { e.set_muted("{array}", true); },
         false, std::nullopt},
        {"chosen input muted", EndpointRef{"{array}", "Mic Array"},
         [](EmulatedEngine& e) { e.set_muted("{array}", true); }, false, muted},
        {"denial wins over mute", std::nullopt, [](EmulatedEngine& e) { e.set_muted("{usb}", true); }, true,
         std::string(winsys::kMicrophoneDesktopAppsOffMessage)},
        {"unknown input", EndpointRef{"{gone}", "Old"}, [](EmulatedEngine&) {}, false, std::nullopt},
        {"no default input", std::nullopt,
         [](EmulatedEngine& e) {
             e.set_muted("{usb}", true);
             // Both capture roles are removed, so no input can be resolved and the muted {usb}
             // must not be reported.
             e.set_default(Direction::Capture, Role::Communications, std::nullopt);
             e.set_default(Direction::Capture, Role::Console, std::nullopt);
         },
         false, std::nullopt},
        {"one failed read is retried", std::nullopt,
         [](EmulatedEngine& e) {
             e.set_muted("{usb}", true);
             e.fail_call(CallSite::GetMute, kFail);
         },
         false, muted},
        {"two failed reads give nothing", std::nullopt,
         [](EmulatedEngine& e) {
             e.set_muted("{usb}", true);
             // The first attempt stops at activating the volume control, which leaves the mute
             // failure for the retry. Failures at different steps thus share one retry, and after
             // it the hint is given up without an error.
             e.fail_call(CallSite::ActivateVolume, kFail);
             e.fail_call(CallSite::GetMute, kFail);
         },
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        engine = std::make_shared<EmulatedEngine>();
        SetUp();
        if (c.denied) deny_microphone();
        auto audio = backend();
        ASSERT_TRUE(audio);
        c.script(*engine);
        EXPECT_EQ(audio->mic_silence_hint(c.device), c.hint) << c.what;
    }
}

}  // namespace
}  // namespace sorvik::audio::windows
