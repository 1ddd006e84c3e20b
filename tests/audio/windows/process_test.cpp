/*
 * Drives start_process_loopback against an emulated audio engine, so the capture of chosen
 * processes runs without real devices or sound. The tests prepare the engine, start a stream that
 * sends into a channel and, where audio matters, feed packets with deliver and read chunks from
 * the receiving end. The stream works on a thread of its own, so reads poll with timeouts instead
 * of expecting a chunk at once. Failed starts are judged by their error text and by what the
 * engine's log and open counts show afterwards.
 */
#include "audio/windows/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/windows/emulated.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::windows::loopback {
namespace {

using namespace std::chrono_literals;

// The engine and the record belong to the fixture, so they outlast the stream a test starts and
// can still be read after it has ended.
struct ProcessFixture : ::testing::Test {
    std::shared_ptr<EmulatedEngine> engine = std::make_shared<EmulatedEngine>();
    SilentLoopbackRecord record;

    void SetUp() override {
        engine->add_endpoint({.id = "{speakers}", .direction = Direction::Render, .friendly_name = "Speakers",
                              .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine->set_default(Direction::Render, Role::Console, "{speakers}");
        // A process is activated through an id built from its pid, so each one a test captures
        // needs an endpoint under that id. The negative id serves the start without targets, which
        // excludes a tree instead of including one.
        for (const char* id : {"process:10", "process:20", "process:-4242"})
            engine->add_endpoint({.id = id, .direction = Direction::Render, .mix_format = pcm_format(kFormatFloat, 48000, 2, 32, 4)});
        engine->add_process(10, 1, "meet.exe", std::nullopt);
    }

    Result<std::unique_ptr<CaptureStream>> start(std::optional<std::vector<std::uint32_t>> targets, ChunkTx tx,
                                                 bool silence = false) {
        return start_process_loopback(engine, std::move(targets), "app", std::move(tx), {silence, &record});
    }

    // Whole log entries are compared, so a retry or an unwanted activation shows up as a different
    // count.
    int activations(const std::string& id) {
        auto log = engine->call_log();
        return static_cast<int>(std::count(log.begin(), log.end(), "ActivateAudioInterfaceAsync " + id));
    }
};

TEST_F(ProcessFixture, TwoTargetsOfWhichOneIsSilentMixTheOneThatPlays) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start(std::vector<std::uint32_t>{10, 20}, std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ((*stream)->description(), "system: process loopback (app) @ 48000 Hz x2, playing on Speakers");
    AudioChunk chunk;
    bool heard = false;
    // Only pid 10 gets packets, 480 frames or 10 ms a round, so the silent queue of pid 20 must
    // not hold back the mix. The round limit turns a stream that never plays into a failed test
    // instead of a hang.
    for (int i = 0; i < 500 && !heard; ++i) {
        engine->deliver("process:10", 480);
        while (!heard && rx.recv_timeout(chunk, 5ms) == util::RecvStatus::Item)
            heard = std::any_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return std::fabs(s) > 0.1f; });
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(chunk.sample_rate, 48000u);
    (*stream)->stop();
    // Destroying the stream has to close the clients and events it opened, so the counts are taken
    // only after this.
    stream->reset();
    EXPECT_EQ(engine->open_clients(), 0);
    EXPECT_EQ(engine->open_events(), 0);
}

TEST_F(ProcessFixture, WithoutTargetsOnlyThisProgramsTreeIsExcluded) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start(std::nullopt, std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ(activations("process:-4242"), 1);
}

TEST_F(ProcessFixture, FloatInitFailureRetriesWithSixteenBit) {
    // The failure hits the first Initialize only. The second attempt activates the process again
    // instead of reusing the failed client, hence two activations.
    engine->fail_call(CallSite::Initialize, kFail, "process:10");
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start(std::vector<std::uint32_t>{10}, std::move(tx));
    ASSERT_TRUE(stream) << stream.error().full();
    EXPECT_EQ(activations("process:10"), 2);
}

TEST_F(ProcessFixture, OneFailingTargetOrTooManyTargetsFailTheStart) {
    {
        engine->fail_call(CallSite::ActivateProcess, kFail, "process:20");
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start(std::vector<std::uint32_t>{10, 20}, std::move(tx));
        ASSERT_FALSE(stream);
        EXPECT_NE(stream.error().full().find("process loopback for pid 20"), std::string::npos) << stream.error().full();
        EXPECT_NE(stream.error().full().find("process loopback activation failed"), std::string::npos);
        EXPECT_EQ(engine->open_clients(), 0);  // the first target's stream was released
    }
    {
        // One entry more than the limit. The same pid 64 times is still refused, so entries are
        // counted as given, before any of them is activated.
        std::vector<std::uint32_t> many(64, 10);
        auto [tx, rx] = util::make_channel<AudioChunk>();
        auto stream = start(many, std::move(tx));
        ASSERT_FALSE(stream);
        EXPECT_NE(stream.error().full().find("at most 63"), std::string::npos) << stream.error().full();
        EXPECT_EQ(activations("process:10"), 1);  // only the first case's
    }
}

TEST_F(ProcessFixture, SilentLoopbackWhileATargetIsAudibleEndsTheStreamWithTheVerdict) {
    engine->add_session("{speakers}", 10, SessionState::Active, false, 0.5f);
    auto [tx, rx] = util::make_channel<AudioChunk>();
    auto stream = start(std::vector<std::uint32_t>{10}, std::move(tx), true);
    ASSERT_TRUE(stream) << stream.error().full();
    AudioChunk chunk;
    bool all_zero = true;
    util::RecvStatus status = util::RecvStatus::Timeout;
    // The verdict needs two seconds of loud checks, so packets keep coming until the sender is
    // gone. The inner loop drains what is waiting and leaves Timeout or Disconnected in status;
    // only Disconnected ends the outer loop early.
    for (int i = 0; i < 1000 && status != util::RecvStatus::Disconnected; ++i) {
        engine->deliver("process:10", 480);
        while ((status = rx.recv_timeout(chunk, 10ms)) == util::RecvStatus::Item)
            all_zero = all_zero && std::all_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return s == 0; });
    }
    // The thread lets go of the track's sender before it marks itself ended.
    EXPECT_EQ(status, util::RecvStatus::Disconnected);
    EXPECT_TRUE(sorvik::testing::eventually([&] { return !(*stream)->is_alive(); }));
    EXPECT_TRUE(all_zero);
    EXPECT_EQ(record.get(), (EndpointRef{"{speakers}", "Speakers"}));
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback
