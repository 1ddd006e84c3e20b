#include "audio/chunk.hpp"

#include <gtest/gtest.h>

namespace sorvik::audio {
namespace {

using namespace std::chrono_literals;

const Instant kT0 = Instant{} + 1000s;

struct Link {
    ChunkTx tx;
    ChunkRx rx;
};
Link link() {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    return {std::move(tx), std::move(rx)};
}

std::vector<AudioChunk> drain(ChunkRx& rx) {
    std::vector<AudioChunk> out;
    AudioChunk c;
    while (rx.try_recv(c) == util::RecvStatus::Item) out.push_back(std::move(c));
    return out;
}

TEST(DeviceTime, TrustsOnlyRecentPositions) {
    // A counter at 10 MHz counts in the same 100-ns units as the position.
    const std::int64_t f = 10'000'000;
    const std::int64_t counter = 50 * f;  // 50 s
    struct Case {
        std::int64_t age_ticks;  // counter minus position
        std::optional<Instant> expected;
    };
    const std::vector<Case> cases = {
        {1'000'000, kT0 - 100ms},
        {0, kT0},
        {-5'000, kT0},                // slightly in the future counts as now
        {-10'001, std::nullopt},      // more than 1 ms ahead
        {20'000'000, kT0 - 2s},
        {20'000'001, std::nullopt},   // older than 2 s
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_time(f, static_cast<std::uint64_t>(counter - c.age_ticks), counter, kT0), c.expected) << c.age_ticks;
    }
    EXPECT_EQ(device_time(f, 0, counter, kT0), std::nullopt);
    EXPECT_EQ(device_time(0, 100, counter, kT0), std::nullopt);
    // A counter of another frequency is scaled: 3 MHz, 30 ms old.
    EXPECT_EQ(device_time(3'000'000, 50 * 10'000'000 - 300'000, 150'000'000, kT0), kT0 - 30ms);
    // Never before the clock's origin.
    EXPECT_EQ(device_time(f, counter - 1'000'000, counter, Instant{} + 50ms), std::nullopt);
}

TEST(ChunkSender, SnapsShortOverlapsAndKeepsLongOnes) {
    auto l = link();
    ChunkSender s(l.tx, 1000, 1, kT0);
    // 100 frames at 1 kHz = 100 ms. No device time: it ends now.
    s.stamp_and_send(std::vector<float>(100, 0.1f), std::nullopt, kT0 + 500ms);
    EXPECT_EQ(s.clock(), kT0 + 500ms);
    // Device time 100 ms before the clock: snapped onto it.
    s.stamp_and_send(std::vector<float>(100, 0.2f), kT0 + 400ms, kT0 + 600ms);
    EXPECT_EQ(s.clock(), kT0 + 600ms);
    // 300 ms before the clock: keeps its own time and moves the clock back.
    s.stamp_and_send(std::vector<float>(100, 0.3f), kT0 + 300ms, kT0 + 700ms);
    EXPECT_EQ(s.clock(), kT0 + 400ms);
    // Later than the clock: used as it is; the writer fills the gap.
    s.stamp_and_send(std::vector<float>(100, 0.4f), kT0 + 2s, kT0 + 2s);
    auto got = drain(l.rx);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].start, kT0 + 400ms);
    EXPECT_EQ(got[1].start, kT0 + 500ms);
    EXPECT_EQ(got[2].start, kT0 + 300ms);
    EXPECT_EQ(got[3].start, kT0 + 2s);
    EXPECT_EQ(got[3].sample_rate, 1000u);
    EXPECT_EQ(got[3].channels, 1);
}

TEST(ChunkSender, DropsLessThanAFrameAndEverythingOnceTheConsumerIsGone) {
    auto l = link();
    ChunkSender s(l.tx, 48000, 2, kT0);
    s.stamp_and_send({0.5f}, std::nullopt, kT0 + 1s);
    EXPECT_TRUE(drain(l.rx).empty());
    EXPECT_EQ(s.clock(), kT0);
    { auto gone = std::move(l.rx); }
    s.stamp_and_send({0.5f, 0.5f}, std::nullopt, kT0 + 1s);
    EXPECT_TRUE(s.consumer_gone());
    s.forward_packets(AudioChunk{{0.0f, 0.0f}, kT0, 48000, 2});
    EXPECT_TRUE(s.consumer_gone());
}

TEST(ChunkSender, FillsSilenceOnlyForModerateLags) {
    struct Case {
        std::chrono::milliseconds lag;  // behind now - 30 ms
        std::size_t zeros;
        std::chrono::milliseconds clock_after;  // relative to the old clock
    };
    const std::vector<Case> cases = {
        {50ms, 0, 0ms},
        {500ms, 48000, 500ms},  // 24,000 stereo frames
        {2000ms, 192000, 2000ms},
        {3000ms, 0, 3000ms},    // too far behind: the clock jumps, nothing is sent
    };
    for (const auto& c : cases) {
        auto l = link();
        ChunkSender s(l.tx, 48000, 2, kT0);
        s.fill_silence_to_now(kT0 + c.lag + 30ms);
        EXPECT_EQ(s.clock(), kT0 + c.clock_after) << c.lag.count();
        auto got = drain(l.rx);
        if (c.zeros == 0) {
            EXPECT_TRUE(got.empty()) << c.lag.count();
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.lag.count();
        EXPECT_EQ(got[0].samples.size(), c.zeros);
        EXPECT_EQ(got[0].start, kT0);
        EXPECT_EQ(got[0].samples[0], 0.0f);
    }
}

}  // namespace
}  // namespace sorvik::audio
