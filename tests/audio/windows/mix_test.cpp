#include "audio/windows/mix.hpp"

#include <gtest/gtest.h>

namespace sorvik::audio::windows::loopback {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 1000;  // 100 frames = 100 ms, the fill minimum at one channel

TargetQueue queue(std::size_t samples, float value, Instant last, std::optional<Instant> start) {
    TargetQueue q;
    q.samples.assign(samples, value);
    q.last_packet = last;
    q.start = start;
    return q;
}

TEST(MixQueues, ASingleStreamPassesUnclampedAndSetsHeard) {
    const Instant now = Clock::now();
    std::vector<TargetQueue> queues{queue(7, 1.5f, now, now - 7ms)};
    bool heard = false;
    auto out = mix_queues(queues, kRate, 2, now, heard);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->samples, std::vector<float>(6, 1.5f));  // whole frames only
    EXPECT_EQ(out->time, now - 7ms);
    EXPECT_EQ(queues[0].samples.size(), 1u);
    EXPECT_EQ(queues[0].start, now - 4ms);  // moved on by three frames
    EXPECT_TRUE(heard);
}

TEST(MixQueues, IdleStreamsArePaddedOnceTheLongestHoldsTheFillMinimum) {
    const Instant now = Clock::now();
    struct Case {
        std::size_t longest;
        std::chrono::milliseconds quiet_since;
        std::size_t frames;  // mixed this pass
    };
    const Case cases[] = {
        {99, 500ms, 0},    // under 100 ms queued: wait
        {100, 60ms, 0},    // 60 ms without packets is not idle yet
        {100, 61ms, 100},  // idle: padded
        {2000, 0ms, 2000}, // two seconds queued: everyone is padded
    };
    for (const Case& c : cases) {
        std::vector<TargetQueue> queues{queue(c.longest, 0.25f, now, now - 1s), queue(0, 0, now - c.quiet_since, now)};
        bool heard = false;
        auto out = mix_queues(queues, kRate, 1, now, heard);
        EXPECT_EQ(out ? out->samples.size() : 0u, c.frames) << c.longest << " " << c.quiet_since.count();
        if (out) {
            EXPECT_EQ(out->time, now - 1s);  // the padded queue had no start time left
            EXPECT_EQ(out->samples.front(), 0.25f);
        }
    }
}

TEST(MixQueues, SumsAreClampedAndTheEarliestStartWins) {
    const Instant now = Clock::now();
    std::vector<TargetQueue> queues{queue(4, 0.75f, now, now - 2ms), queue(6, -0.5f, now, now - 5ms),
                                    queue(4, 0.75f, now, std::nullopt)};
    bool heard = false;
    auto out = mix_queues(queues, kRate, 2, now, heard);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->samples, std::vector<float>(4, 1.0f));
    EXPECT_EQ(out->time, now - 5ms);
    EXPECT_FALSE(queues[0].start);
    EXPECT_EQ(queues[1].start, now - 3ms);

    std::vector<TargetQueue> quiet{queue(2, 1e-5f, now, now), queue(2, 0, now, now)};
    heard = false;
    ASSERT_TRUE(mix_queues(quiet, kRate, 1, now, heard));
    EXPECT_FALSE(heard);  // exactly 1e-5 is not heard
}

}  // namespace
}  // namespace sorvik::audio::windows::loopback
