#include "player/stretch.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik::player {
namespace {

std::vector<std::int16_t> ramp_samples(std::size_t n) {
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(i % 30000);
    return v;
}

TEST(Resampler, GeometryByDeviceRate) {
    struct Case {
        std::uint32_t rate;
        double cutoff;
        std::size_t half;
        double step;
    };
    for (const Case c : {Case{48000, 0.9, 9, 1.0 / 3}, Case{8000, 0.45, 18, 2.0}, Case{44100, 0.9, 9, 16000.0 / 44100}}) {
        PlaybackResampler r(c.rate);
        EXPECT_DOUBLE_EQ(r.cutoff(), c.cutoff) << c.rate;
        EXPECT_EQ(r.half_width(), c.half) << c.rate;
        EXPECT_EQ(r.taps(), 2 * c.half) << c.rate;
        EXPECT_DOUBLE_EQ(r.step(), c.step) << c.rate;
        for (std::size_t i : {0u, 171u, 341u, 512u}) {
            double sum = 0;
            for (float w : r.row(i)) sum += w;
            EXPECT_NEAR(sum, 1.0, 1e-5) << "row " << i;
        }
    }
}

TEST(Resampler, PrimesThenThreeOutputsPerSourceSampleAt48k) {
    PlaybackResampler r(48000);
    int pulled = 0;
    // A source of 1, 0, 0, ... : the first output interpolates at the first value read (phase 0),
    // so it equals the tap weight that lands on the oldest-but-h value.
    auto pull = [&] { return pulled++ == 0 ? 1.0f : 0.0f; };
    const float first = r.next(pull);
    EXPECT_EQ(pulled, 10);  // h + 1
    EXPECT_FLOAT_EQ(first, r.row(0)[8]);
    r.next(pull);
    r.next(pull);
    EXPECT_EQ(pulled, 10);  // frac 1/3 and 2/3 read nothing new
    r.next(pull);
    EXPECT_EQ(pulled, 11);
    // A constant source comes out constant once primed: every phase has unit gain.
    PlaybackResampler c(48000);
    for (int i = 0; i < 200; ++i) {
        const float v = c.next([] { return 0.5f; });
        if (i > 40) {
            EXPECT_NEAR(v, 0.5f, 1e-5f);
        }
    }
    r.reset();
    pulled = 0;
    r.next(pull);
    EXPECT_EQ(pulled, 10);
}

TEST(Stretcher, PlainModeWithinOnePercentReadsExactSamples) {
    const auto src = ramp_samples(1000);
    TimeStretcher s(src, 1.004);
    EXPECT_TRUE(s.plain());
    s.reset(10.4, 1.004);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(s.next_sample(), source_sample(src, 10 + i));
    EXPECT_DOUBLE_EQ(s.source_position(), 15.0);
    TimeStretcher t(src, 1.01);
    EXPECT_FALSE(t.plain());
}

TEST(Stretcher, FirstFrameIsTheRisingHalfWindowAndEndsReadZero) {
    const std::vector<std::int16_t> src(2000, 16384);  // 0.5 everywhere
    TimeStretcher s(src, 1.5);
    s.reset(100, 1.5);
    for (std::size_t i = 0; i < TimeStretcher::kHop; ++i) {
        const float w = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 480));
        ASSERT_NEAR(s.next_sample(), 0.5f * w, 1e-6f) << i;
    }
    // Overlapping Hann windows add up to one on a constant signal.
    for (int i = 0; i < 240; ++i) ASSERT_NEAR(s.next_sample(), 0.5f, 1e-5f) << i;
    // Far beyond the end nothing fails and everything is silent.
    s.reset(1e7, 1.5);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(s.next_sample(), 0.0f);
    s.reset(-1e7, 2.0);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(s.next_sample(), 0.0f);
}

TEST(Stretcher, AtDoubleSpeedFramesMove480AndStayWithinTheSearch) {
    std::vector<std::int16_t> src(48000);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000));
    TimeStretcher s(src, 2.0);
    s.reset(1000, 2.0);
    for (int frame = 0; frame < 20; ++frame) {
        const double nominal = s.source_position();
        EXPECT_DOUBLE_EQ(nominal, 1000 + 480.0 * frame);
        for (std::size_t i = 0; i < TimeStretcher::kHop; ++i) s.next_sample();
        ASSERT_TRUE(s.previous_start());
        EXPECT_LE(std::llabs(*s.previous_start() - static_cast<std::int64_t>(nominal)), 128) << frame;
    }
    // A 220 Hz tone stays a tone: successive frames are placed in phase, so no value exceeds the input's peak.
    for (int i = 0; i < 4800; ++i) EXPECT_LE(std::fabs(s.next_sample()), 12000.0f / 32768 + 1e-3f);
}

TEST(Stretcher, RoundPositionRule) {
    EXPECT_EQ(round_position(2.5), 3);
    EXPECT_EQ(round_position(-2.5), -3);
    EXPECT_EQ(round_position(NAN), 0);
    EXPECT_EQ(round_position(1e300), INT64_MAX);
}

}  // namespace
}  // namespace sorvik::player
