/*
 * Checks the two steps that turn a track into pieces for decoding: finding the stretches that
 * stand out from the background, and planning chunks of limited length from such stretches. The
 * steps are tested apart: detection runs on synthetic frames, while planning gets its regions
 * written out by hand. Planning needs the samples as well, because a stretch that is too long is
 * cut where the audio is quietest. Times are in seconds, and the random generators have fixed
 * seeds so that each run sees the same signal.
 */
#include "transcribe/vad.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace sorvik::transcribe::vad {
namespace {

constexpr std::size_t kRate = 16000;
constexpr std::size_t kFrame = 480;  // 30 ms

// A track of 30 ms frames: quiet noise, with loud frames where `loud` says so.
std::vector<float> frames(std::size_t count, const std::vector<std::pair<std::size_t, std::size_t>>& loud,
                          std::size_t extra = 0) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.001f, 0.001f);
    // The extra samples form a partial frame at the end when they are fewer than kFrame.
    std::vector<float> s(count * kFrame + extra);
    for (auto& x : s) x = noise(rng);
    for (auto [from, to] : loud) {
        // A loud range may reach past the end of the track, so it is stopped at the last sample.
        // With 100 frames and 100 extra samples, {90, 101} would end at 48480 but the track has
        // 48100.
        for (std::size_t i = from * kFrame; i < std::min(s.size(), to * kFrame); ++i) s[i] = 0.5f * std::sin(float(i) * 0.3f);
    }
    return s;
}

TEST(SpeechSegments, FindsLoudStretchesAgainstTheBackground) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::vector<SpeechRegion> expected;
    };
    // Loud throughout, so there is no quieter background for it to stand out from, and no region
    // is expected.
    std::vector<float> tone(kRate * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(float(i) * 0.1f);
    // One frame lasts 0.03 s, so the 7 frames that stay are 0.21 s and the 6 that are dropped are
    // 0.18 s.
    const double f = double(kFrame) / kRate;
    const std::vector<Case> cases = {
        {"empty track", {}, {}},
        {"digital silence", std::vector<float>(kRate, 0.0f), {}},
        {"constant tone", tone, {}},
        {"7 frames stay", frames(100, {{20, 27}}), {{20 * f, 27 * f}}},
        {"6 frames are too short", frames(100, {{20, 26}}), {}},
        {"two regions", frames(100, {{10, 20}, {50, 60}}), {{10 * f, 20 * f}, {50 * f, 60 * f}}},
        // Still open after the last, partial frame: ends where that frame would end.
        {"open at the end", frames(100, {{90, 101}}, 100), {{90 * f, 101 * f}}},
    };
    for (const auto& c : cases) {
        const auto got = speech_segments(c.samples, kRate);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9) << c.name;
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9) << c.name;
        }
    }
}

TEST(PlanChunks, PadsMergesAndDropsShortPieces) {
    struct Case {
        const char* name;
        std::vector<SpeechRegion> regions;
        double track;
        double padding;
        std::vector<SpeechRegion> expected;
    };
    // The gap is measured after padding both sides: 3.4 - 2 - 2 * 0.25 = 0.9 s is below the limit
    // of 1.0 s and merges, 3.6 - 2 - 0.5 = 1.1 s does not.
    const std::vector<Case> cases = {
        {"0.9 s apart after padding merge", {{1, 2}, {3.4, 4}}, 10, 0.25, {{0.75, 4.25}}},
        {"1.1 s apart stay apart", {{1, 2}, {3.6, 4}}, 10, 0.25, {{0.75, 2.25}, {3.35, 4.25}}},
        {"0.3 s is dropped", {{2, 2.3}}, 10, 0.0, {}},
        {"0.31 s is a chunk", {{1, 1.31}}, 10, 0.0, {{1, 1.31}}},
        {"padding stays inside the track", {{0.1, 9.9}}, 10, 0.25, {{0, 10}}},
        // One merged region, but the second region would make its group 40.5 s long: the pause
        // between the groups is not decoded, the outer padding belongs to the outer groups.
        {"two long regions", {{0, 20}, {20.5, 40.5}}, 41, 0.25, {{0, 20}, {20.5, 40.75}}},
    };
    // As long as the longest track among the cases; the shorter ones pass their own length
    // separately.
    const std::vector<float> samples(41 * kRate, 0.0f);
    for (const auto& c : cases) {
        // The last three arguments are the largest gap that merges, the padding and the longest
        // chunk, in seconds.
        const auto got = plan_chunks(c.regions, samples, kRate, c.track, 1.0, c.padding, 28.0);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9) << c.name;
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9) << c.name;
        }
    }
}

TEST(PlanChunks, CutsLongSpeechAtTheQuietestMomentInReach) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<float> s(60 * kRate);
    for (auto& x : s) x = noise(rng);
    for (std::size_t i = 20 * kRate; i < std::size_t(20.3 * kRate); ++i) s[i] = 0.0f;

    const auto plan = plan_chunks({{0, 60}}, s, kRate, 60, 1.0, 0.25, 28.0);
    // 60 s cannot fit into two chunks of 28 s.
    ASSERT_GE(plan.size(), 3u);
    EXPECT_DOUBLE_EQ(plan[0].start, 0.0);
    EXPECT_NEAR(plan[0].end, 20.1, 1e-9);  // centre of the first of the silent windows
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_LE(plan[i].end - plan[i].start, 28.0 + 1e-9);
        if (i + 1 < plan.size()) {
            // Cutting inside speech must lose no audio, so the next chunk starts exactly where
            // this one ends.
            EXPECT_DOUBLE_EQ(plan[i + 1].start, plan[i].end);
            // 16.8 s is 0.6 of the 28 s limit: a cut may not come earlier than that. The last
            // chunk is exempt, since it takes what remains.
            EXPECT_GE(plan[i].end - plan[i].start, 16.8 - 1e-9);
        }
    }
    EXPECT_DOUBLE_EQ(plan.back().end, 60.0);

    // A last piece of 0.3 s or less after the cuts is dropped.
    std::vector<float> quiet_end(std::size_t(28.15 * kRate), 0.1f);
    for (std::size_t i = std::size_t(27.8 * kRate); i < 28 * kRate; ++i) quiet_end[i] = 0.0f;
    // 28.15 s is just over the limit, so a cut is made in the silence from 27.8 to 28.0 s, at its
    // centre 27.9. The 0.25 s left over is too short to keep.
    const auto short_tail = plan_chunks({{0, 28.15}}, quiet_end, kRate, 28.15, 1.0, 0.0, 28.0);
    ASSERT_EQ(short_tail.size(), 1u);
    EXPECT_NEAR(short_tail[0].end, 27.9, 1e-9);
}

}  // namespace
}  // namespace sorvik::transcribe::vad
