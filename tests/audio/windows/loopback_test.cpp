/*
 * Tests capture of what an output device plays, using an emulated engine with two render endpoints
 * of different formats. A stream is started with a channel sender, its own thread then fills the
 * channel, and the tests watch it through its description, the received chunks and is_alive. They
 * change the default output, unplug devices or script failures while the stream runs. Since the
 * thread reacts in its own time, such changes are checked by polling with a limit.
 */
#include "audio/windows/loopback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "audio/windows/emulated.hpp"

namespace sorvik::audio::windows::loopback {
namespace {

using namespace std::chrono_literals;

// Starts with the speakers as the default output and the headset only registered, so a switch to
// the headset happens only when a test asks for it.
struct LoopbackFixture : ::testing::Test {
    std::shared_ptr<EmulatedEngine> engine = std::make_shared<EmulatedEngine>();

    void SetUp() override {
        // The two outputs differ in rate, channels and sample type, so a description or a chunk
        // shows which one is being captured.
        engine->add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                              .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine->add_endpoint({.id = "{headset}", .direction = Direction::Render, .friendly_name = "Headset",
                              .mix_format = pcm_format(kFormatPcm, 44100, 1, 16, 2)});
        engine->set_default(Direction::Render, Role::Console, "{speakers}");
    }

    // Polls the stream's description until it holds `text` (the thread reopens on its own).
    static bool description_becomes(const CaptureStream& stream, const std::string& text) {
        // Gives up after 1000 rounds of 5 ms, about five seconds.
        for (int i = 0; i < 1000; ++i) {
            if (stream.description() == text) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static bool next_chunk(EmulatedEngine& engine, const std::string& id, ChunkRx& rx, AudioChunk& out) {
        for (int i = 0; i < 500; ++i) {
            // Delivers again in each round, since the stream may not be ready to take the first
            // packets. The limit is 500 waits of 20 ms, about ten seconds.
            engine.deliver(id, 480);
            if (rx.recv_timeout(out, 20ms) == util::RecvStatus::Item) return true;
        }
        return false;
    }
};

TEST_F(LoopbackFixture, DefaultOutputIsCapturedWithTheReasonInBrackets) {
    struct Case {
        std::string reason;
        std::string description;
    };
    // An empty reason must leave no empty brackets behind the description.
    for (const Case& c : {Case{"", "system: endpoint loopback on Speakers (following default output) @ 48000 Hz x2"},
                          Case{"why", "system: endpoint loopback on Speakers (following default output) @ 48000 Hz x2 [why]"}}) {
        // The sender is moved into the stream, so each case needs its own channel.
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start_endpoint_loopback(engine, std::nullopt, c.reason, std::move(tx));
        ASSERT_TRUE(stream) << stream.error().full();
        EXPECT_EQ((*stream)->description(), c.description);
        AudioChunk chunk;
        ASSERT_TRUE(next_chunk(*engine, "{speakers}", rx, chunk));
        EXPECT_EQ(chunk.sample_rate, 48000u);
        EXPECT_EQ(chunk.channels, 2);
        (*stream)->stop();
        EXPECT_FALSE((*stream)->is_alive());
    }
    // Both streams were destroyed at the end of their loop round, so no client or event may
    // remain.
    EXPECT_EQ(engine->open_clients(), 0);
    EXPECT_EQ(engine->open_events(), 0);
}

TEST_F(LoopbackFixture, HintedOutputByIdAndAVanishedHintFallsBackToTheDefault) {
    {
        // The inner scope ends this stream before the next one starts on the same engine.
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start_endpoint_loopback(engine, EndpointRef{"{headset}", "Headset"}, "", std::move(tx));
        ASSERT_TRUE(stream) << stream.error().full();
        // An output chosen by its id is not marked as following the default.
        EXPECT_EQ((*stream)->description(), "system: endpoint loopback on Headset @ 44100 Hz x1");
    }
    auto [tx, rx] = util::make_channel<AudioChunk>();
    // No endpoint has this id. The start must still succeed on the default output and keep the
    // given reason.
    auto stream = start_endpoint_loopback(engine, EndpointRef{"{gone}", "Gone"}, "r", std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ((*stream)->description(),
              "system: endpoint loopback on Speakers (following default output) @ 48000 Hz x2 [r]");
    // From then on the default output is followed.
    engine->set_default(Direction::Render, Role::Console, "{headset}");
    EXPECT_TRUE(description_becomes(**stream,
                                    "system: endpoint loopback on Headset (following default output) @ 44100 Hz x1 [r]"));
    // Chunks sent before the switch may still be queued; the new format follows them.
    AudioChunk chunk;
    bool reformatted = false;
    // Old 48000 Hz chunks may come out first, so up to 100 chunks are read until one has both the
    // headset's rate and its single channel.
    for (int i = 0; i < 100 && !reformatted; ++i)
        reformatted = next_chunk(*engine, "{headset}", rx, chunk) && chunk.sample_rate == 44100u && chunk.channels == 1;
    EXPECT_TRUE(reformatted);
}

TEST_F(LoopbackFixture, UnpluggedOutputKeepsTheStreamAliveWithSilenceUntilAnOutputReturns) {
    engine->set_playing("{speakers}", false);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start_endpoint_loopback(engine, std::nullopt, "", std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    // Nothing plays: the engine delivers nothing, the track still receives zeros.
    EXPECT_EQ(engine->deliver("{speakers}", 480), 0);
    // The default is cleared before the unplug, so the stream finds no other output to move to.
    engine->set_default(Direction::Render, Role::Console, std::nullopt);
    engine->unplug("{speakers}");
    AudioChunk chunk;
    // The engine has nothing to deliver, so this chunk can only be silence made by the stream
    // itself.
    ASSERT_EQ(rx.recv_timeout(chunk, 5s), util::RecvStatus::Item);
    EXPECT_TRUE(std::all_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE((*stream)->is_alive());
    engine->set_default(Direction::Render, Role::Console, "{headset}");
    // The same stream must pick up the new default without being started again.
    EXPECT_TRUE(description_becomes(**stream, "system: endpoint loopback on Headset (following default output) @ 44100 Hz x1"));
    EXPECT_TRUE((*stream)->is_alive());
    (*stream)->stop();
    EXPECT_FALSE((*stream)->is_alive());
}

TEST_F(LoopbackFixture, StartErrorsReachTheCaller) {
    engine->set_default(Direction::Render, Role::Console, std::nullopt);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto none = start_endpoint_loopback(engine, std::nullopt, "", std::move(tx));
    ASSERT_FALSE(none);
    // The error carries both the general message and its cause, so each is searched for
    // separately.
    EXPECT_NE(none.error().full().find("no default output device"), std::string::npos) << none.error().full();
    EXPECT_NE(none.error().full().find("no default audio endpoint"), std::string::npos);

    engine->set_default(Direction::Render, Role::Console, "{speakers}");
    // This failure comes when the client is already open, so the count below shows that it was
    // closed again.
    engine->fail_call(CallSite::Start, kFail);
    auto [tx2, rx2] = util::make_channel<AudioChunk>();
    auto start = start_endpoint_loopback(engine, std::nullopt, "", std::move(tx2));
    ASSERT_FALSE(start);
    EXPECT_NE(start.error().full().find("IAudioClient::Start"), std::string::npos) << start.error().full();
    EXPECT_EQ(engine->open_clients(), 0);
}

TEST(LoopbackCadence, WarningsAndFreshEnumeratorsByConsecutiveFailures) {
    std::vector<std::uint32_t> warned, renewed;
    // The argument is the number of failures before the current one, so earlier + 1 is the failure
    // being judged: 0 stands for the first and 19 for the twentieth.
    for (std::uint32_t earlier = 0; earlier < 41; ++earlier) {
        if (warn_on_open_failure(earlier)) warned.push_back(earlier + 1);
        if (renew_enumerator_on_failure(earlier) && earlier < 13) renewed.push_back(earlier + 1);
    }
    // Warnings come on the first failure and then on every 20th, and a fresh enumerator on every
    // 4th. The second list is cut off after the 13th failure to keep it short.
    EXPECT_EQ(warned, (std::vector<std::uint32_t>{1, 20, 40}));
    EXPECT_EQ(renewed, (std::vector<std::uint32_t>{4, 8, 12}));
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback
