// The PulseAudio back-end against a real server started for each test.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "audio/pulse/capture.hpp"
#include "audio/writer.hpp"
#include "audio/pulse/pulse.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::pulse {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::PulseServer;
using testing::listen;
using testing::listen_for;
using sorvik::testing::eventually;

// Each test gets its own server process and a back-end connected to it. Tests may therefore change
// defaults, mute sources or kill the server without affecting one another.
class PulseTest : public ::testing::Test {
protected:
    // The server must come first: building it sets PULSE_SERVER and the related variables, and
    // open_backend() takes no address, so it can only find this server through the environment. A
    // failed ASSERT here keeps the test body from running, so bodies use server_ and backend_
    // without checking them.
    void SetUp() override {
        if (!testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
        server_ = std::make_unique<PulseServer>();
        ASSERT_TRUE(server_->started()) << "the test's audio server did not start";
        auto opened = open_backend();
        ASSERT_TRUE(opened.has_value()) << opened.error().full();
        backend_ = std::move(*opened);
    }
    // The back-end goes first so that its connection closes while the server still runs and the
    // environment still names it. This also runs after a skipped or failed SetUp, where resetting
    // an empty pointer does nothing.
    void TearDown() override {
        backend_.reset();
        server_.reset();
    }

    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<AudioBackend> backend_;
};

// The result points into `devices`, so it is good only while that vector lives unchanged; an
// unknown id gives nullptr, which callers check before use.
const AudioDevice* find(const std::vector<AudioDevice>& devices, const std::string& id) {
    for (const AudioDevice& d : devices)
        if (d.id == id) return &d;
    return nullptr;
}

TEST_F(PulseTest, DeviceListsLeaveMonitorsOutAndMarkDefaults) {
    auto inputs = backend_->input_devices();
    ASSERT_TRUE(inputs.has_value()) << inputs.error().full();
    // The server has three sources here: the monitor of "speakers", the monitor of "micsrc" and
    // the remapped "mic". Only the last one may remain in the list.
    ASSERT_EQ(inputs->size(), 1u) << "the monitors of both sinks are not inputs";
    const AudioDevice& mic = inputs->front();
    EXPECT_EQ(mic.id, "mic");
    EXPECT_EQ(mic.name, "TestMic");
    EXPECT_TRUE(mic.is_default);
    EXPECT_EQ(mic.kind, "virtual");
    EXPECT_FALSE(mic.loopback);
    EXPECT_TRUE(mic.sample_rate && *mic.sample_rate > 0);
    EXPECT_TRUE(mic.channels && *mic.channels > 0);
    // The value is present and false, not empty: the back-end knows that nothing records yet. A
    // later test sees the same field turn true.
    EXPECT_EQ(mic.in_use, std::optional<bool>(false));

    auto outputs = backend_->output_devices();
    ASSERT_TRUE(outputs.has_value()) << outputs.error().full();
    ASSERT_EQ(outputs->size(), 2u);
    const AudioDevice* speakers = find(*outputs, "speakers");
    const AudioDevice* feed = find(*outputs, "micsrc");
    ASSERT_TRUE(speakers && feed);
    EXPECT_TRUE(speakers->is_default);
    EXPECT_FALSE(feed->is_default);
    EXPECT_EQ(speakers->name, "Speakers");
    EXPECT_FALSE(speakers->loopback);
    EXPECT_EQ(backend_->name(), "pulseaudio");
}

TEST_F(PulseTest, ApplicationRowsComeFromStreamsWithTheirProcess) {
    // A copy of the recorder tool named like a meeting application, recording the microphone.
    const auto zoom = server_->dir() / "zoom";
    // A copy is needed, not a link: the row reports the program's real file, so a link would show
    // up as pacat, just as paplay does further down.
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    const pid_t recorder = server_->spawn({zoom.string(), "--record", "--device=mic", "--raw"});
    const pid_t player = server_->play(server_->tone("tone", 0.5), "speakers");

    std::vector<AudioApp> users;
    // Spawning returns before the process has connected, so its stream is polled for. A failed
    // query leaves `users` as it was and the next round tries again.
    ASSERT_TRUE(eventually([&] {
        auto rows = backend_->mic_users();
        if (rows) users = *rows;
        return users.size() == 1;
    }, 10s));
    EXPECT_EQ(users[0].pid, static_cast<std::uint32_t>(recorder));
    EXPECT_EQ(users[0].name, "zoom");
    EXPECT_EQ(users[0].path, std::optional<std::string>(zoom.string()));
    EXPECT_EQ(users[0].device, (std::optional<EndpointRef>(EndpointRef{"mic", "TestMic"})));

    std::vector<AudioApp> players;
    ASSERT_TRUE(eventually([&] {
        auto rows = backend_->audio_players();
        if (rows) players = *rows;
        return !players.empty();
    }, 10s));
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].pid, static_cast<std::uint32_t>(player));
    EXPECT_EQ(players[0].name, "pacat") << "paplay is a link to pacat";
    EXPECT_EQ(players[0].device->id, "speakers");

    // This program's own microphone stream makes the input busy but is never a row.
    server_->end(recorder);
    // `tx` is passed by copy below and `rx` is kept, so the channel stays open for as long as the
    // capture is being watched.
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto mic = backend_->open_mic(std::nullopt, tx);
    ASSERT_TRUE(mic.has_value()) << mic.error().full();
    // Within a round the rows are read before the inputs. Once the rows are empty the recorder's
    // stream is gone, so a busy input read after that can only come from the capture opened here.
    ASSERT_TRUE(eventually([&] {
        auto rows = backend_->mic_users();
        auto inputs = backend_->input_devices();
        return rows && rows->empty() && inputs && inputs->front().in_use == std::optional<bool>(true);
    }, 10s));
}

TEST_F(PulseTest, MicrophoneRecordsWhatPlaysIntoItsSourceWithDeviceTimes) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // The sender is moved, leaving the capture as its only holder. The Disconnected check at the
    // end of the test depends on that.
    auto mic = backend_->open_mic(std::nullopt, std::move(tx));
    ASSERT_TRUE(mic.has_value()) << mic.error().full();
    EXPECT_TRUE((*mic)->description().starts_with("mic: TestMic @ ")) << (*mic)->description();
    EXPECT_TRUE((*mic)->is_alive());

    server_->play(server_->tone("tone", 0.5), "micsrc");
    // The tone goes into "micsrc", whose monitor feeds "mic". Its peak is 0.5, so a threshold of
    // 0.3 tolerates some loss of level yet cannot be met by silence.
    Heard heard = listen(rx, [](const Heard& h) { return h.peak() > 0.3f; }, 10s);
    EXPECT_GT(heard.peak(), 0.3f);
    ASSERT_FALSE(heard.chunks.empty());
    const AudioChunk& last = heard.chunks.back();
    EXPECT_GT(last.sample_rate, 0u);
    EXPECT_GT(last.channels, 0u);
    // Stamped with the stream's timing: the last block started well within the last second.
    EXPECT_LT(Clock::now() - last.start, 1s);
    // Start times may repeat but must not run backwards from one chunk to the next.
    for (std::size_t i = 1; i < heard.chunks.size(); ++i) EXPECT_LE(heard.chunks[i - 1].start, heard.chunks[i].start);

    (*mic)->stop();
    EXPECT_FALSE((*mic)->is_alive());
    AudioChunk rest;
    // Chunks queued before the stop are still handed out, so they are taken off first; only an
    // empty channel without senders reports Disconnected.
    while (rx.recv_timeout(rest, 10ms) == util::RecvStatus::Item) {
    }
    EXPECT_EQ(rx.recv_timeout(rest, 10ms), util::RecvStatus::Disconnected) << "stopping drops the track's sender";
}

TEST_F(PulseTest, MicrophoneFollowsTheDefaultInputAndEndsWhenItsDeviceGoesAway) {
    // pactl prints the index of the new module, which is kept to unload it later. The new source
    // listens to the same monitor as "mic" but has its own name and description.
    const std::string module =
        server_->pactl({"load-module", "module-remap-source", "source_name=headset", "master=micsrc.monitor",
                        "source_properties=device.description=Headset"});
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto mic = backend_->open_mic(std::nullopt, tx);
    ASSERT_TRUE(mic.has_value()) << mic.error().full();
    // The open capture is not touched: its description has to change by itself once the server's
    // default moves.
    server_->pactl({"set-default-source", "headset"});
    EXPECT_TRUE(eventually([&] { return (*mic)->description().starts_with("mic: Headset @ "); }, 5s))
        << (*mic)->description();
    EXPECT_TRUE((*mic)->is_alive());

    // The chosen device is unplugged: the stream ends on its own and keeps its description.
    auto chosen = backend_->open_mic(EndpointRef{"headset", "Headset"}, tx);
    ASSERT_TRUE(chosen.has_value()) << chosen.error().full();
    // Only the text before the line break is passed on, so an output of "25\n" becomes "25".
    // Without a line break, npos makes substr return the whole text.
    server_->pactl({"unload-module", module.substr(0, module.find('\n'))});
    EXPECT_TRUE(eventually([&] { return !(*chosen)->is_alive(); }, 5s));
    EXPECT_TRUE((*chosen)->description().starts_with("mic: Headset @ "));
    // This capture was opened without a device, yet it had moved to the headset, so losing the
    // headset ends it as well.
    EXPECT_TRUE(eventually([&] { return !(*mic)->is_alive(); }, 5s)) << "the followed default went away too";
}

TEST_F(PulseTest, OpeningAMissingMicrophoneFails) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto mic = backend_->open_mic(EndpointRef{"nothing-here", "Nothing"}, std::move(tx));
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(mic.error().full(), "audio input nothing-here not found");
    AudioChunk chunk;
    // The sender was moved into the failed call. Disconnected, as opposed to Timeout, shows that
    // nothing kept a copy which would leave a reader waiting.
    EXPECT_EQ(rx.recv_timeout(chunk, 1s), util::RecvStatus::Disconnected) << "a failed start keeps no sender";
}

TEST_F(PulseTest, SystemAudioHearsOnlyTheTargetApplications) {
    // An amplitude of 0 still makes a real playback stream with its own row, so the quiet capture
    // has a genuine target that contributes no sound.
    const pid_t silent = server_->play(server_->tone("silence", 0.0), "speakers");
    const pid_t loud = server_->play(server_->tone("tone", 0.5), "speakers");
    // Both streams must exist before the captures open; otherwise the quiet capture could pass
    // simply because the loud player had not started.
    ASSERT_TRUE(eventually([&] {
        auto rows = backend_->audio_players();
        return rows && rows->size() == 2;
    }, 10s));

    auto [quiet_tx, quiet_rx] = util::make_channel<AudioChunk>();
    auto quiet = backend_->open_system({std::vector<std::uint32_t>{static_cast<std::uint32_t>(silent)}, std::nullopt},
                                       std::move(quiet_tx));
    ASSERT_TRUE(quiet.has_value()) << quiet.error().full();
    EXPECT_EQ((*quiet)->description(),
              fmt::format("system: process loopback (pacat [{}]) @ 48000 Hz x2, playing on Speakers", silent));
    auto [loud_tx, loud_rx] = util::make_channel<AudioChunk>();
    auto heard = backend_->open_system({std::vector<std::uint32_t>{static_cast<std::uint32_t>(loud)}, std::nullopt},
                                       std::move(loud_tx));
    ASSERT_TRUE(heard.has_value()) << heard.error().full();

    Heard from_loud = listen(loud_rx, [](const Heard& h) { return h.peak() > 0.3f; }, 10s);
    EXPECT_GT(from_loud.peak(), 0.3f);
    Heard steady = listen_for(loud_rx, 1500ms, 10s);
    // The 300 ms allow for audio that was already queued when listening began. Collecting 1.5 s
    // must thus take more than 1.2 s; a stream delivered twice over would fill the span in about
    // half the time and fail.
    EXPECT_LT(steady.seconds(), std::chrono::duration<double>(steady.wall + 300ms).count())
        << "no more audio than time passed";
    Heard from_quiet = listen_for(quiet_rx, 1500ms, 10s);
    // 1.5 s at 48 kHz is 72,000 frames; at least 48,000, one second, must arrive although the
    // target plays only silence.
    EXPECT_GE(from_quiet.frames(), 48000u);
    EXPECT_LT(from_quiet.peak(), 0.01f) << "the other player is not heard";
    for (const AudioChunk& c : from_quiet.chunks) {
        EXPECT_EQ(c.sample_rate, 48000u);
        EXPECT_EQ(c.channels, 2u);
    }
}

TEST_F(PulseTest, SystemAudioForAllApplicationsLeavesThisProgramsTreeOut) {
    // Our own child plays loudly (this program's tree); an unrelated process plays later.
    server_->play(server_->tone("tone", 0.5), "speakers");
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // An empty target list selects all applications except this program's tree, as the description
    // checked below says.
    auto system = backend_->open_system({}, std::move(tx));
    ASSERT_TRUE(system.has_value()) << system.error().full();
    EXPECT_EQ((*system)->description(), "system: process loopback (all apps except sorvik) @ 48000 Hz x2, playing on Speakers");
    Heard own = listen_for(rx, 1000ms, 10s);
    // One second is 48,000 frames, so 40,000 leaves room for a slow start.
    EXPECT_GE(own.frames(), 40000u) << "silence keeps the track running";
    EXPECT_LT(own.peak(), 0.01f);

    // A playback stream that appears later is picked up.
    server_->play_detached(server_->tone("other", 0.5), "speakers");
    // Our own child's tone may still be playing, but the check above found it below 0.01, so a
    // peak over 0.3 has to come from the detached player.
    Heard other = listen(rx, [](const Heard& h) { return h.peak() > 0.3f; }, 10s);
    EXPECT_GT(other.peak(), 0.3f);
}

// A player that writes seconds ahead (paplay's default buffer) still has each new stream recorded
// from its first sample: two sentences played one after the other by the meeting application,
// through the capture and the track writer into the file.
TEST_F(PulseTest, NewStreamsAreRecordedWholeWhateverTheirBuffer) {
    const auto tone = server_->tone("sentence", 0.5, 1.5);
    const std::string play = "paplay --device=speakers " + tone.string();
    // The target is the shell, while the sound comes from two paplay children started one after
    // the other, so the capture has to cover the target's descendants, including later ones. The
    // first pause gives the capture time to open, and the last one lets the end of the second
    // sentence arrive before the shell exits.
    const pid_t app = server_->spawn({"sh", "-c", "sleep 0.5; " + play + "; sleep 0.5; " + play + "; sleep 0.5"});
    sorvik::testing::TempDir dir;
    const Instant start = Clock::now();
    auto writer = spawn_writer(dir / "system.wav", 16000, start).value();
    auto system = backend_->open_system({std::vector<std::uint32_t>{static_cast<std::uint32_t>(app)}, std::nullopt},
                                        writer.sender);
    ASSERT_TRUE(system.has_value()) << system.error().full();
    int status = 0;
    // The shell's exit marks the end of both sentences. Polling with WNOHANG bounds the wait to 30
    // s instead of hanging the test.
    ASSERT_TRUE(eventually([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30s));
    (*system)->stop();
    // The capture is stopped and destroyed before the writer is joined, and the file is read only
    // after the join.
    system->reset();
    ASSERT_TRUE(join_writer(std::move(writer)));
    const auto track = read_wav_mono(dir / "system.wav").value();
    std::size_t loud = 0;
    for (float x : track.samples) loud += std::fabs(x) > 0.05f ? 1 : 0;
    // Loud samples are counted over the whole track, so the pauses and the moment each sentence
    // starts do not matter. The tolerance of 0.3 s corresponds to about 0.32 s of tone, far less
    // than the 1.41 s a whole lost or doubled sentence would change.
    const double audible_secs = static_cast<double>(loud) / track.sample_rate;
    // A 440 Hz sine at 0.5 is above 0.05 for about 94% of its samples: 2 x 1.5 s x 0.94.
    EXPECT_NEAR(audible_secs, 2.82, 0.3) << "a part of a sentence was lost or doubled";
}

TEST_F(PulseTest, EndpointLoopbackFollowsTheDefaultOutput) {
    server_->play(server_->tone("tone", 0.5), "speakers");
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // No endpoint means following the default output. The second argument is only text that
    // reappears in brackets at the end of the description.
    auto loopback = open_endpoint_loopback(std::nullopt, "a reason", std::move(tx));
    ASSERT_TRUE(loopback.has_value()) << loopback.error().full();
    EXPECT_TRUE((*loopback)->description().starts_with("system: endpoint loopback on Speakers (following default output) @ "));
    EXPECT_TRUE((*loopback)->description().ends_with(" [a reason]"));
    Heard heard = listen(rx, [](const Heard& h) { return h.peak() > 0.3f; }, 10s);
    EXPECT_GT(heard.peak(), 0.3f) << "everything played on the output is heard, our own children too";
    Heard steady = listen_for(rx, 1500ms, 10s);
    EXPECT_LT(steady.seconds(), std::chrono::duration<double>(steady.wall + 300ms).count())
        << "no more audio than time passed";

    server_->pactl({"set-default-sink", "micsrc"});
    EXPECT_TRUE(eventually([&] { return (*loopback)->description().starts_with("system: endpoint loopback on MicFeed"); }, 5s))
        << (*loopback)->description();
    // Nothing plays there: the track goes on with silence.
    AudioChunk chunk;
    // Chunks queued up to now may still hold the tone's time, so they are dropped without waiting;
    // what is counted next arrives after the switch.
    while (rx.recv_timeout(chunk, 0ms) == util::RecvStatus::Item) {
    }
    Heard silence = listen_for(rx, 500ms, 5s);
    // 500 ms is 24,000 frames at 48 kHz and 22,050 at 44.1 kHz, so the bound holds for either
    // device rate.
    EXPECT_GE(silence.frames(), 20000u);
    EXPECT_TRUE((*loopback)->is_alive());
}

TEST_F(PulseTest, DiagnosisAndMuteHint) {
    const auto lines = backend_->diagnose();
    // This has to be fatal, because the next checks index the first three lines. Further lines are
    // allowed and not looked at.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Audio server: pulseaudio ")) << lines[0];
    EXPECT_EQ(lines[1], "Default input: mic.");
    EXPECT_EQ(lines[2], "Default output: speakers.");

    EXPECT_EQ(backend_->mic_silence_hint(std::nullopt), std::nullopt);
    server_->pactl({"set-source-mute", "mic", "1"});
    // pactl has exited by now, so the mute is already in place. The hint must appear both for the
    // default input and for the same device named outright.
    EXPECT_TRUE(backend_->mic_silence_hint(std::nullopt).has_value());
    EXPECT_TRUE(backend_->mic_silence_hint(EndpointRef{"mic", "TestMic"}).has_value());
    // An unknown device gives no hint, although the default input is muted at this point.
    EXPECT_EQ(backend_->mic_silence_hint(EndpointRef{"gone", "Gone"}), std::nullopt);
}

// The server is killed and started again, as a desktop session may do: the back-end's queries
// fail while it is away, say why, and work again once it is back; so does a new capture.
TEST_F(PulseTest, QueriesAndCaptureComeBackAfterTheServerRestarts) {
    const auto zoom = server_->dir() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    const auto zoom_on_mic = [&] { return server_->spawn({zoom.string(), "--record", "--device=mic", "--raw"}); };
    // A failed query counts as "not yet". users_are(0) therefore proves that the query succeeded
    // and found nobody, which a plain check for no rows would not.
    const auto users_are = [&](std::size_t n) {
        return eventually([&] {
            auto rows = backend_->mic_users();
            return rows && rows->size() == n;
        }, 10s);
    };
    pid_t call = zoom_on_mic();
    ASSERT_TRUE(users_are(1));
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto mic = backend_->open_mic(std::nullopt, tx);
    ASSERT_TRUE(mic.has_value()) << mic.error().full();

    server_->kill_server();
    // The old recorder is ended too, so the row seen after the restart can only belong to the one
    // started then.
    server_->end(call);
    // This is not polled: the very first query after the loss has to return the error.
    auto away = backend_->mic_users();
    ASSERT_FALSE(away.has_value());
    EXPECT_TRUE(away.error().full().starts_with("connecting to the audio server again: no audio server is running"))
        << away.error().full();
    EXPECT_FALSE(backend_->input_devices().has_value());
    EXPECT_TRUE(eventually([&] { return !(*mic)->is_alive(); }, 5s)) << "the capture ends with its connection";

    // The new server listens on the same socket path and the environment is unchanged, which is
    // why the existing back-end object can reach it again.
    ASSERT_TRUE(server_->restart_server());
    ASSERT_TRUE(users_are(0)) << "the query works again, on a new connection";
    call = zoom_on_mic();
    ASSERT_TRUE(users_are(1));
    EXPECT_EQ(backend_->mic_users()->front().pid, static_cast<std::uint32_t>(call));
    auto inputs = backend_->input_devices();
    ASSERT_TRUE(inputs.has_value()) << inputs.error().full();
    EXPECT_EQ(inputs->front().id, "mic");

    // The old capture ended with its connection, so a new one is opened on a channel of its own.
    auto [tx2, rx2] = util::make_channel<AudioChunk>();
    auto again = backend_->open_mic(std::nullopt, std::move(tx2));
    ASSERT_TRUE(again.has_value()) << again.error().full();
    server_->play(server_->tone("tone", 0.5), "micsrc");
    EXPECT_GT(listen(rx2, [](const Heard& h) { return h.peak() > 0.3f; }, 10s).peak(), 0.3f);
}

// Needs no PulseAudio program and so does not use the fixture. PULSE_SERVER names a socket in an
// empty temporary folder, where nothing can answer, and HOME points there as well, away from the
// user's own files. Both the back-end and the free function open_mic must report the same cause.
TEST(PulseNoServer, OpeningSaysNoServerIsRunning) {
    sorvik::testing::TempDir dir;
    sorvik::testing::EnvGuard server("PULSE_SERVER", "unix:" + (dir / "no-socket").string());
    sorvik::testing::EnvGuard home("HOME", dir.path().string());
    auto backend = open_backend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_TRUE(backend.error().full().starts_with("no audio server is running: ")) << backend.error().full();
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto mic = open_mic(std::nullopt, std::move(tx));
    ASSERT_FALSE(mic.has_value());
    EXPECT_TRUE(mic.error().full().starts_with("no audio server is running: ")) << mic.error().full();
}

}  // namespace
}  // namespace sorvik::audio::pulse
