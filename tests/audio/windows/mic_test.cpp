/*
 * Tests the microphone stream from opening to its end, on an emulated engine with two capture
 * endpoints. Opening hands a channel sender to a capture thread and reports that thread's start
 * errors to the caller. Afterwards packets delivered to the endpoint come out of the receiver as
 * chunks until a stop, a lost device or a dropped receiver ends the thread. After nearly every
 * ending the tests check that no client, event or running stream is left. The last test sends the
 * sound through the track writer into a WAV file.
 */
#include "audio/windows/mic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio/windows/emulated.hpp"
#include "audio/writer.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::windows::capture {
namespace {

using namespace std::chrono_literals;

// The two default roles point to different microphones, so the description of an opened stream
// shows which role was used.
struct MicFixture : ::testing::Test {
    std::shared_ptr<EmulatedEngine> engine = std::make_shared<EmulatedEngine>();

    void SetUp() override {
        engine->add_endpoint({.id = "{usb}", .friendly_name = "USB Mic", .enumerator_name = "USB",
                              .mix_format = pcm_format(kFormatPcm, 48000, 2, 16, 2)});
        engine->add_endpoint({.id = "{array}", .friendly_name = "Mic Array",
                              .mix_format = pcm_format(kFormatFloat, 16000, 1, 32, 4)});
        engine->set_default(Direction::Capture, Role::Communications, "{usb}");
        engine->set_default(Direction::Capture, Role::Console, "{array}");
    }

    // Delivers packets until a chunk arrives (the thread may not be waiting yet).
    static bool next_chunk(EmulatedEngine& engine, const std::string& id, ChunkRx& rx, AudioChunk& out) {
        // At most 500 waits of 20 ms, about ten seconds, so a stream that never delivers fails the
        // test instead of hanging it.
        for (int i = 0; i < 500; ++i) {
            engine.deliver(id, 480);
            if (rx.recv_timeout(out, 20ms) == util::RecvStatus::Item) return true;
        }
        return false;
    }

    // Meant for the moment when the capture thread has ended, because a live stream still holds
    // its client and event.
    void expect_nothing_left_open() {
        EXPECT_EQ(engine->open_clients(), 0);
        EXPECT_EQ(engine->open_events(), 0);
        EXPECT_EQ(engine->running_streams("{usb}"), 0);
    }
};

TEST_F(MicFixture, DefaultMicrophoneCapturesUntilStopped) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = open_mic(engine, std::nullopt, std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    // With no device given, the communications default is opened, not the console default, which
    // is the array.
    EXPECT_EQ((*stream)->description(), "mic: USB Mic @ 48000 Hz x2");
    EXPECT_TRUE((*stream)->is_alive());
    AudioChunk chunk;
    ASSERT_TRUE(next_chunk(*engine, "{usb}", rx, chunk));
    EXPECT_EQ(chunk.sample_rate, 48000u);
    EXPECT_EQ(chunk.channels, 2);
    // 480 frames of two channels are 960 samples.
    EXPECT_EQ(chunk.samples.size(), 960u);
    (*stream)->stop();
    (*stream)->stop();  // a second stop joins nothing more
    EXPECT_FALSE((*stream)->is_alive());
    stream->reset();
    expect_nothing_left_open();
}

TEST_F(MicFixture, StartFailuresReachTheOpener) {
    struct Case {
        // Runs on the prepared engine before the microphone is opened.
        std::function<void(EmulatedEngine&)> script;
        std::optional<EndpointRef> device;
        // Only the beginning of the error is compared, as system text may follow it.
        std::string text;
    };
    // Failures that occur once the device is known carry its name in front. Those from COM, the
    // enumerator or the endpoint lookup cannot, since no device has been found yet.
    const Case cases[] = {
        {[](EmulatedEngine& e) { e.fail_call(CallSite::Initialize, kDeviceInUse); }, std::nullopt,
         "opening microphone USB Mic: IAudioClient::Initialize: another app uses this device exclusively"},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::Activate, kAccessDenied); }, std::nullopt,
         "opening microphone USB Mic: IMMDevice::Activate(IAudioClient): access denied"},
        {[](EmulatedEngine& e) {
             e.set_default(Direction::Capture, Role::Communications, std::nullopt);
             e.set_default(Direction::Capture, Role::Console, std::nullopt);
         },
         std::nullopt, "no default microphone: no default audio endpoint: Element not found."},
        {[](EmulatedEngine&) {}, EndpointRef{"{gone}", "Old"}, "audio endpoint {gone} not found"},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::Start, kFail); }, std::nullopt, "IAudioClient::Start: "},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CoInitialize, kFail); }, std::nullopt, "CoInitializeEx failed: "},
        {[](EmulatedEngine& e) { e.fail_call(CallSite::CreateEnumerator, kFail); }, std::nullopt,
         "creating IMMDeviceEnumerator: "},
    };
    for (const auto& c : cases) {
        // Each round ends with a new, empty engine, so the endpoints and defaults have to be
        // registered again here.
        SetUp();
        c.script(*engine);
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = open_mic(engine, c.device, std::move(tx));
        ASSERT_FALSE(stream) << c.text;
        EXPECT_EQ(stream.error().full().rfind(c.text, 0), 0u) << stream.error().full();
        // The thread has been joined: its sender is gone with it.
        AudioChunk chunk;
        EXPECT_EQ(rx.recv_timeout(chunk, 0ms), util::RecvStatus::Disconnected);
        expect_nothing_left_open();
        // Drops the scripted failure together with the old engine, so it cannot affect the next
        // case.
        engine = std::make_shared<EmulatedEngine>();
    }
}

TEST_F(MicFixture, ChosenDeviceIsOpenedByItsId) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // The array is not the communications default, so its name in the description proves that the
    // given id was used.
    auto stream = open_mic(engine, EndpointRef{"{array}", "Mic Array"}, std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ((*stream)->description(), "mic: Mic Array @ 16000 Hz x1");
}

TEST_F(MicFixture, StartTimeOutDetachesTheThreadAndRevokesTheSender) {
    // Start blocks until release_hangs, so the 30 ms limit passed to open_mic is sure to run out.
    engine->hang_call(CallSite::Start);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = open_mic(engine, std::nullopt, std::move(tx), 30ms);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().full(), "sorvik-mic: timed out starting audio capture");
    // The writer's side ends although the thread is still stuck in the driver call.
    AudioChunk chunk;
    // With a wait of 0 ms, the sender must already be revoked when open_mic returns.
    EXPECT_EQ(rx.recv_timeout(chunk, 0ms), util::RecvStatus::Disconnected);
    // Released, the thread sees the stop request and ends by itself, closing what it opened.
    engine->release_hangs();
    // The detached thread can no longer be joined, so its clean-up is polled for, about a second
    // at most.
    for (int i = 0; i < 1000 && (engine->open_clients() != 0 || engine->open_events() != 0); ++i)
        std::this_thread::yield(), std::this_thread::sleep_for(1ms);
    expect_nothing_left_open();
}

TEST_F(MicFixture, UnplugEndsTheStreamAndKeepsTheDescription) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = open_mic(engine, std::nullopt, std::move(tx));
    ASSERT_TRUE(stream);
    AudioChunk chunk;
    ASSERT_TRUE(next_chunk(*engine, "{usb}", rx, chunk));
    engine->unplug("{usb}");
    // The thread ends on its own and drops its sender.
    while (rx.recv_timeout(chunk, 5s) == util::RecvStatus::Item) {
    }
    // The thread may still count as alive for a moment after its sender is gone, hence the
    // polling.
    for (int i = 0; i < 1000 && (*stream)->is_alive(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE((*stream)->is_alive());
    // The description must stay readable although the device it names has disappeared.
    EXPECT_EQ((*stream)->description(), "mic: USB Mic @ 48000 Hz x2");
    stream->reset();
    expect_nothing_left_open();
}

TEST_F(MicFixture, InvalidatedAfterPacketsAndConsumerGoneEndTheThread) {
    {
        // The device is lost after three packets. All three must still arrive as chunks, and no
        // more.
        engine->invalidate_after("{usb}", 3);
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = open_mic(engine, std::nullopt, std::move(tx));
        ASSERT_TRUE(stream);
        int chunks = 0;
        AudioChunk chunk;
        for (int i = 0; i < 2000 && (*stream)->is_alive(); ++i) {
            // Deliveries go on while the thread lives, and the chunks are taken out in the same
            // round, so none is left uncounted when the loop ends.
            engine->deliver("{usb}", 480);
            while (rx.recv_timeout(chunk, 1ms) == util::RecvStatus::Item) ++chunks;
        }
        EXPECT_FALSE((*stream)->is_alive());
        EXPECT_EQ(chunks, 3);
    }
    {
        auto [tx, rx] = util::make_channel<AudioChunk>();
        // The same endpoint can be opened again after the loss above.
        auto stream = open_mic(engine, std::nullopt, std::move(tx));
        ASSERT_TRUE(stream);
        { auto gone = std::move(rx); }
        // Packets keep coming so that the thread has something to send and can notice that the
        // receiver is gone.
        for (int i = 0; i < 2000 && (*stream)->is_alive(); ++i) engine->deliver("{usb}", 480), std::this_thread::yield();
        EXPECT_FALSE((*stream)->is_alive());
    }
    expect_nothing_left_open();
}

TEST_F(MicFixture, CapturedIntoTheTrackWriterAligned) {
    sorvik::testing::TempDir dir;
    // Taken before the writer and the stream start, so the time needed to open them also belongs
    // to the track.
    const Instant meeting_start = Clock::now();
    auto writer = spawn_writer(dir / "mic.wav", 16000, meeting_start);
    ASSERT_TRUE(writer) << writer.error().full();
    // The writer's sender moves into the stream. That is why the stream is stopped and dropped
    // below before the writer is joined.
    auto stream = open_mic(engine, std::nullopt, std::move(writer->sender));
    ASSERT_TRUE(stream) << stream.error().full();
    // From here the engine delivers packets by itself every 10 ms, in place of the manual calls in
    // the other tests.
    engine->start_pacing(10ms);
    while (writer->levels->frames.load() < 16000) std::this_thread::sleep_for(5ms);
    engine->stop_pacing();
    (*stream)->stop();
    // Read after stop has returned, so it marks the end of capture and excludes the time for
    // joining the writer.
    const Instant stopped = Clock::now();
    stream->reset();
    auto summary = join_writer(std::move(*writer));
    ASSERT_TRUE(summary) << summary.error().full();
    auto wav = read_wav_mono(dir / "mic.wav");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sample_rate, 16000u);
    // The track covers the meeting from its start to the stop: its length is the wall time.
    const double seconds = std::chrono::duration<double>(stopped - meeting_start).count();
    // At 16000 Hz, 16000 mono samples are one second. The 0.3 s margin allows for scheduling and
    // buffering at both ends.
    EXPECT_NEAR(static_cast<double>(wav->samples.size()) / 16000.0, seconds, 0.3);
    // The 440 Hz tone at 0.5 arrives as such.
    float peak = 0;
    for (float s : wav->samples) peak = std::max(peak, std::abs(s));
    // The sound went from 48000 Hz stereo to 16000 Hz mono, so the peak is compared with a
    // tolerance and not for equality.
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    expect_nothing_left_open();
}

}  // namespace
}  // namespace sorvik::audio::windows::capture
