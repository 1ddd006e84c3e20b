/*
 * Checks speaker separation on synthetic sound, first each step alone and then the whole diarize
 * call. The step tests follow the order of the work: speech spans become windows, embeddings are
 * clustered, merges are cut into labels, stray labels are cleaned up and a profile is made per
 * speaker. The end-to-end tests build a track whose sample level encodes the speaker, pair it with
 * timed segments from spoken, and pass level_embedder in place of a model, so the expected labels
 * follow from the turns alone. Random data comes from fixed seeds.
 */
#include "transcribe/diarize.hpp"

#include <cmath>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "support/testing.hpp"

namespace sorvik::transcribe::diarize {
namespace {

using testing::EnvGuard;

EngineSegment seg(double start, double end, std::vector<EngineWord> words = {}) {
    EngineSegment s;
    s.text = "x";
    s.start = start;
    s.end = end;
    s.words = std::move(words);
    return s;
}

std::vector<float> unit(std::vector<float> v) {
    fbank::normalize(v);
    return v;
}

// A stand-in speaker model: track samples carry the speaker as their level (speaker s speaks at
// 0.1 × (s + 1)); the embedding blends fixed per-speaker directions by each speaker's share of
// the stretch, so a window across a change is a mixture, as with a real model.
constexpr std::size_t kDims = 12;
// The generator is seeded anew on each call, so a speaker gets the same direction in every
// embedding; a shared generator would make two windows of one voice look unrelated.
std::vector<float> direction(std::size_t speaker) {
    std::mt19937 rng(static_cast<unsigned>(100 + speaker));
    std::normal_distribution<float> g;
    std::vector<float> v(kDims);
    for (auto& x : v) x = g(rng);
    return unit(v);
}
// The counter goes up before the length check, so refused stretches count as calls too. It is held
// by pointer and must outlive the returned embedder. The shortest accepted stretch is 3440
// samples, 0.215 s at 16 kHz.
Embedder level_embedder(std::size_t* calls = nullptr) {
    return [calls](std::span<const float> s) -> Result<std::vector<float>> {
        if (calls) ++*calls;
        if (s.size() < 3440) return fail_msg("audio too short for a speaker embedding");
        std::vector<double> share(6, 0.0);
        for (float x : s) {
            // Undoes the level coding: 0.3 rounds to 3 and gives speaker 2, while silence gives -1
            // and adds to no share. Rounding, not truncation, absorbs the float error in levels
            // such as 0.1f * 3.
            const long level = std::lround(x / 0.1) - 1;
            if (level >= 0 && level < 6) share[std::size_t(level)] += 1.0 / double(s.size());
        }
        std::vector<float> e(kDims, 0.0f);
        for (std::size_t sp = 0; sp < 6; ++sp) {
            const auto d = direction(sp);
            for (std::size_t i = 0; i < kDims; ++i) e[i] += static_cast<float>(share[sp]) * d[i];
        }
        return unit(e);
    };
}
// Each turn lasts until the next one starts, the last until total. Starts must ascend and stay
// within total, because the fill does not check bounds. Anything before the first turn stays
// silent.
std::vector<float> track(const std::vector<std::pair<double, std::size_t>>& turns, double total) {
    std::vector<float> s(static_cast<std::size_t>(total * 16000), 0.0f);
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const double end = i + 1 < turns.size() ? turns[i + 1].first : total;
        for (std::size_t k = std::size_t(turns[i].first * 16000); k < std::size_t(end * 16000); ++k)
            s[k] = 0.1f * float(turns[i].second + 1);
    }
    return s;
}

TEST(DiarizeStepsTest, SpansAndWindows) {
    struct Case {
        std::vector<EngineSegment> segments;
        std::vector<Span> windows;
    };
    // Windows are 2 s long and start 0.75 s apart. What remains after the last full window gets
    // one more, aligned to the span's end, only if it is long enough: 3.2 − 2.75 = 0.45 s does,
    // 14.6 − 14.25 = 0.35 s does not. Spans of 0.3 and 0.4 s give no window at all, one of 0.6 s
    // does.
    const std::vector<Case> cases = {
        // Joined across a 0.2 s gap; 3.0 − 2.75 leaves no tail, 3.2 does.
        {{seg(0, 1.0), seg(1.2, 3.0)}, {{0, 2}, {0.75, 2.75}}},
        {{seg(0, 3.2)}, {{0, 2}, {0.75, 2.75}, {1.2, 3.2}}},
        {{seg(5, 7)}, {{5, 7}}},
        {{seg(0.2, 0.8)}, {{0, 1.0}}},  // a short span gets a second, clipped at 0
        {{seg(10, 14.6)}, {{10, 12}, {10.75, 12.75}, {11.5, 13.5}, {12.25, 14.25}}},
        {{seg(0, 0.3), seg(1, 1.4)}, {}},
        // Words count, not the segment's own times.
        {{seg(0, 9, {{"a", 1.0, 1.5}, {"b", 1.6, 2.0}})}, {{1.0, 2.0}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto w = analysis_windows(speech_spans(cases[i].segments), 100.0);
        // A fatal check, since the loop below indexes both lists by the same k.
        ASSERT_EQ(w.size(), cases[i].windows.size()) << "case " << i;
        for (std::size_t k = 0; k < w.size(); ++k) {
            EXPECT_NEAR(w[k].start, cases[i].windows[k].start, 1e-9) << "case " << i;
            EXPECT_NEAR(w[k].end, cases[i].windows[k].end, 1e-9) << "case " << i;
        }
    }
    EXPECT_NEAR(analysis_windows(std::vector<Span>{{9.5, 10.1}}, 10.0)[0].end, 10.0, 1e-9);  // clipped to the track
}

TEST(DiarizeStepsTest, ThresholdFromEnvironment) {
    struct Case {
        std::optional<std::string> value;
        float expected;
    };
    // The whole value must be a number: a space on either side, a word, an empty string or a stray
    // byte falls back to the default, as does an unset variable. Negative thresholds are valid.
    for (const Case& c : {Case{{}, 0.1f}, Case{"0.3", 0.3f}, Case{" 0.3", 0.1f}, Case{"0.3 ", 0.1f}, Case{"word", 0.1f},
                          Case{"-0.25", -0.25f}, Case{"", 0.1f}, Case{"\xff", 0.1f}}) {
        EnvGuard env("SORVIK_DIAR_THRESHOLD", c.value);
        EXPECT_EQ(threshold_from_env("SORVIK_DIAR_THRESHOLD", 0.1f), c.expected) << c.value.value_or("(unset)");
    }
}

std::vector<std::vector<float>> random_embeddings(std::size_t n, std::size_t d, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g;
    std::vector<std::vector<float>> out(n, std::vector<float>(d));
    for (auto& v : out)
        for (auto& x : v) x = g(rng);
    std::vector<float> mean;
    return centre(out, mean);
}

// Both forms must make the same merges in the same order; only the similarity may differ slightly,
// because the two add up rounding errors differently. Joining 150 items into one takes 149 merges.
TEST(DiarizeStepsTest, SummedFormMergesLikeTheMatrix) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto e = random_embeddings(150, 24, seed);
        const auto m = cluster_with_matrix(e);
        const auto s = cluster_with_sums(e);
        ASSERT_EQ(m.size(), 149u);
        ASSERT_EQ(s.size(), m.size());
        for (std::size_t i = 0; i < m.size(); ++i) {
            EXPECT_EQ(s[i].kept, m[i].kept) << seed << " merge " << i;
            EXPECT_EQ(s[i].absorbed, m[i].absorbed) << seed << " merge " << i;
            EXPECT_NEAR(s[i].similarity, m[i].similarity, 1e-4) << seed << " merge " << i;
        }
    }
}

TEST(DiarizeStepsTest, ChainTiesAndCut) {
    // Two tight pairs far apart: the reciprocal pairs merge first, then the pairs.
    const std::vector<std::vector<float>> e = {unit({1, 0.1f}), unit({1, 0}), unit({-1, 0}), unit({-1, -0.1f})};
    const auto merges = cluster_with_matrix(e);
    ASSERT_EQ(merges.size(), 3u);
    // The top of the chain is kept, the entry below it absorbed.
    EXPECT_EQ(merges[0].kept, 1u);
    EXPECT_EQ(merges[0].absorbed, 0u);
    EXPECT_EQ(merges[1].kept, 3u);
    EXPECT_EQ(merges[1].absorbed, 2u);
    EXPECT_LT(merges[2].similarity, 0.0f);

    auto sorted = merges;
    // The two tight pairs are mirror images with equal similarity, so the sort has to be stable to
    // keep the merge of 0 into 1 ahead of 2 into 3. The last expectation below depends on that
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.similarity > b.similarity; });
    EXPECT_EQ(cut_merges(4, sorted, 0.1f, 8), (std::vector<std::size_t>{1, 1, 3, 3}));
    // Below the threshold merging goes on while more clusters than allowed remain; 0 means 1.
    EXPECT_EQ(cut_merges(4, sorted, 0.1f, 1), (std::vector<std::size_t>{3, 3, 3, 3}));
    EXPECT_EQ(cut_merges(4, sorted, 0.1f, 0), (std::vector<std::size_t>{3, 3, 3, 3}));
    // No cosine reaches 2.0, so only the cap drives merging: four clusters become three with the
    // first merge, and 2 and 3 stay apart.
    EXPECT_EQ(cut_merges(4, sorted, 2.0f, 3), (std::vector<std::size_t>{1, 1, 2, 3}));
}

TEST(DiarizeStepsTest, SmallClustersJoinABigOneUnlessTooFar) {
    // Four windows of a big cluster along x; a small cluster of three at a chosen similarity.
    for (const auto& [sim, joins] : std::vector<std::pair<float, bool>>{{-0.25f, false}, {-0.15f, true}}) {
        // A unit vector whose cosine with the big cluster's {1, 0} is exactly sim. The limit for
        // joining lies between -0.25 and -0.15.
        const std::vector<float> small = {sim, std::sqrt(1 - sim * sim)};
        std::vector<std::vector<float>> centred(4, std::vector<float>{1, 0});
        for (int i = 0; i < 3; ++i) centred.push_back(small);
        // A label is the index of one of the cluster's own members, so the small cluster starting
        // at index 4 carries label 4. Four windows count as big here, three as small.
        std::vector<std::size_t> labels = {0, 0, 0, 0, 4, 4, 4};
        absorb_small_clusters(labels, centred);
        EXPECT_EQ(labels[4], joins ? 0u : 4u) << sim;
    }
    // Without a big cluster nothing changes.
    std::vector<std::size_t> labels = {0, 0, 2};
    absorb_small_clusters(labels, std::vector<std::vector<float>>{{1, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(labels, (std::vector<std::size_t>{0, 0, 2}));
}

// Same length and spacing as the windows analysis_windows makes, so neighbours overlap and count
// as contiguous.
std::vector<Span> contiguous(std::size_t n) {
    std::vector<Span> w;
    for (std::size_t i = 0; i < n; ++i) w.push_back({0.75 * double(i), 0.75 * double(i) + 2});
    return w;
}

TEST(DiarizeStepsTest, TransientAndIsolatedLabels) {
    const std::vector<std::vector<float>> centred(9, std::vector<float>{1, 0});
    // Label 0 has runs of four windows and is lasting; label 5 has a single window and is taken
    // over by it. In the gapped case below the longest run is three, so there is no lasting label
    // to move to.
    std::vector<std::size_t> labels = {0, 0, 0, 0, 5, 0, 0, 0, 0};
    absorb_transient_labels(labels, contiguous(9), centred);
    EXPECT_EQ(labels, std::vector<std::size_t>(9, 0));

    // A run broken by a gap is two runs: both labels are transient then, and nothing moves.
    std::vector<Span> gapped = contiguous(6);
    for (std::size_t i = 3; i < 6; ++i) gapped[i] = {gapped[i].start + 10, gapped[i].end + 10};
    labels = {0, 0, 0, 1, 1, 1};
    absorb_transient_labels(labels, gapped, std::vector<std::vector<float>>(6, std::vector<float>{1, 0}));
    EXPECT_EQ(labels, (std::vector<std::size_t>{0, 0, 0, 1, 1, 1}));

    // Changes are made in place from left to right. Window 1 sits between two 3s and becomes 3;
    // window 2 then has a 3 before it and stays. Judged on the old labels, window 2 would sit
    // between two 1s and flip as well.
    labels = {3, 1, 3, 1, 1};
    smooth_isolated(labels, contiguous(5));
    EXPECT_EQ(labels, (std::vector<std::size_t>{3, 3, 3, 1, 1}));
    labels = {3, 1, 3};
    smooth_isolated(labels, std::vector<Span>{{0, 2}, {5, 7}, {7.5, 9.5}});  // not contiguous
    EXPECT_EQ(labels, (std::vector<std::size_t>{3, 1, 3}));

    // Order of first appearance, not of size or label value; this is what makes the first voice
    // heard number 1.
    EXPECT_EQ(speaker_order(std::vector<std::size_t>{7, 7, 2, 7, 4}), (std::vector<std::size_t>{7, 2, 4}));
}

TEST(DiarizeStepsTest, ClusterProfileSelection) {
    // Records how much audio was embedded.
    const auto samples = track({{0, 0}}, 200.0);
    std::size_t embedded = 0;
    const Embedder measure = [&](std::span<const float> s) -> Result<std::vector<float>> {
        embedded = s.size();
        return std::vector<float>{1.0f};
    };
    // The middle window overlaps the first selected one and is passed over.
    const std::vector<Span> w3 = {{0, 2}, {0.75, 2.75}, {2, 4}};
    // Windows that only touch, as at 2 s, do not overlap: the first and third are joined into 4 s,
    // 64000 samples.
    ASSERT_TRUE(cluster_profile(measure, 1, std::vector<std::size_t>{1, 1, 1}, w3, samples));
    EXPECT_EQ(embedded, 64000u);
    // 45 selected windows: 20 are kept.
    std::vector<Span> w45;
    // Every window has a different length, so the total embedded length shows which windows were
    // picked and not just how many. The longest is 1.44 s, so none overlap.
    for (int i = 0; i < 45; ++i) w45.push_back({2.0 * i, 2.0 * i + 1.0 + 0.01 * i});
    ASSERT_TRUE(cluster_profile(measure, 0, std::vector<std::size_t>(45, 0), w45, samples));
    std::size_t expected = 0;
    for (int k = 0; k < 20; ++k) {
        // 45 windows over 20 places is a step of 2.25, truncated: 0, 2, 4, 6, 9 and so on up to
        // 42.
        const int pos = int(k * 2.25);
        // Start and end are each truncated to a sample before subtracting; converting the duration
        // instead could be one sample off.
        expected += std::size_t((2.0 * pos + 1.0 + 0.01 * pos) * 16000) - std::size_t(2.0 * pos * 16000);
    }
    EXPECT_EQ(embedded, expected);
    // Under a second of audio: nothing.
    EXPECT_FALSE(cluster_profile(measure, 0, std::vector<std::size_t>{0}, std::vector<Span>{{0, 0.9}}, samples));
}

TEST(DiarizeStepsTest, RangeProfileSpreadsOverLongSpeech) {
    const auto samples = track({{0, 0}}, 300.0);
    std::size_t embedded = 0;
    const Embedder measure = [&](std::span<const float> s) -> Result<std::vector<float>> {
        embedded = s.size();
        return std::vector<float>{1.0f};
    };
    using Ranges = std::vector<std::pair<double, double>>;
    EXPECT_FALSE(embed_ranges(measure, samples, Ranges{{0, 1.5}, {2, 3.4}}));  // 2.9 s
    // The gap between ranges is left out: 1.5 s + 1.5 s are exactly the 3 s minimum, 48000
    // samples.
    EXPECT_TRUE(embed_ranges(measure, samples, Ranges{{0, 1.5}, {2, 3.5}}));   // 3.0 s
    EXPECT_EQ(embedded, 48000u);
    Ranges thirty;
    for (int i = 0; i < 10; ++i) thirty.emplace_back(5.0 * i, 5.0 * i + 3);
    ASSERT_TRUE(embed_ranges(measure, samples, thirty));
    EXPECT_EQ(embedded, 480000u);
    // 100 ranges of 2 s: after the first, every third is taken, until 40 s are gathered.
    Ranges hundred;
    for (int i = 0; i < 100; ++i) hundred.emplace_back(2.5 * i, 2.5 * i + 2);
    ASSERT_TRUE(embed_ranges(measure, samples, hundred));
    EXPECT_EQ(embedded, 640000u);  // 20 ranges taken
    // A reversed range adds no audio, so the minimum is not met.
    EXPECT_FALSE(embed_ranges(measure, samples, Ranges{{5, 1}}));
}

// Segments of one sentence each, words 0.4 s apart, over the given turns.
std::vector<EngineSegment> spoken(double from, double to, double step = 0.5) {
    std::vector<EngineSegment> segments;
    // The small slack keeps rounding from dropping the last segment. Only whole 3-second segments
    // are made; a shorter rest is left out.
    for (double t = from; t + 3 <= to + 1e-9; t += 3) {
        EngineSegment s = seg(t, t + 3);
        // With the default step a segment has six words of 0.4 s with 0.1 s between them, also
        // across segments, so all the speech joins into one span and changes can only be found by
        // voice.
        for (double w = t; w + step <= t + 3 + 1e-9; w += step) s.words.push_back({" w", w, w + step - 0.1});
        // The full stop marks the sentence end that speaker changes move to. In the interjection
        // case the changes at 12.5 and 17.5 s land on 12 and 18 s, which gives segments 4 and 5 to
        // R2.
        s.words.back().text = " end.";
        segments.push_back(std::move(s));
    }
    return segments;
}

TEST(DiarizeTest, GroupsFollowTheTimeline) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::size_t>> turns;
        unsigned max_speakers;
        std::vector<std::string> speakers;  // per 3-second segment
        double secs = 30;
    };
    const std::vector<Case> cases = {
        {"one speaker", {{0, 0}}, 8, std::vector<std::string>(10, "R1")},
        {"two turns", {{0, 0}, {15, 1}}, 8, {"R1", "R1", "R1", "R1", "R1", "R2", "R2", "R2", "R2", "R2"}},
        {"three back again", {{0, 2}, {9, 0}, {18, 4}, {24, 2}}, 8,
         {"R1", "R1", "R1", "R2", "R2", "R2", "R3", "R3", "R1", "R1"}},
        {"a cap of two", {{0, 0}, {9, 3}, {18, 5}}, 2, {"R1", "R1", "R1", "R2", "R2", "R2", "R2", "R2", "R2", "R2"}},
        // Five seconds of another voice inside a sentence each side: the changes move to the
        // sentence ends.
        {"an interjection", {{0, 0}, {12.5, 2}, {17.5, 0}}, 8, {"R1", "R1", "R1", "R1", "R2", "R2", "R1", "R1"}, 24},
    };
    for (const Case& c : cases) {
        auto segments = spoken(0, c.secs);
        const auto samples = track(c.turns, c.secs);
        const auto speakers = diarize(level_embedder(), segments, samples, c.max_speakers, "R");
        std::vector<std::string> got;
        // A segment left without a speaker shows up as "?" in the comparison.
        for (const auto& s : segments) got.push_back(s.speaker.value_or("?"));
        EXPECT_EQ(got, c.speakers) << c.name;
        std::set<std::string> distinct(c.speakers.begin(), c.speakers.end());
        ASSERT_EQ(speakers.size(), distinct.size()) << c.name;
        for (std::size_t i = 0; i < speakers.size(); ++i) {
            EXPECT_EQ(speakers[i].label, fmt::format("R{}", i + 1)) << c.name;
            EXPECT_TRUE(speakers[i].profile) << c.name;
            EXPECT_GT(speakers[i].secs, 0.0) << c.name;
        }
    }
}

TEST(DiarizeTest, TooLittleSpeechIsOneSpeaker) {
    // Both stretches are too short for a window, so there is nothing to cluster and all segments
    // share one label. The time still adds up: 0.2 + 0.25 s.
    std::vector<EngineSegment> segments = {seg(1, 1.2), seg(3, 3.25)};
    const auto samples = track({{0, 1}}, 5);
    std::size_t calls = 0;
    const auto speakers = diarize(level_embedder(&calls), segments, samples, 8, "S");
    ASSERT_EQ(speakers.size(), 1u);
    EXPECT_EQ(speakers[0].label, "S1");
    EXPECT_FALSE(speakers[0].profile);  // 0.45 s is too little for a profile
    EXPECT_NEAR(speakers[0].secs, 0.45, 1e-9);
    for (const auto& s : segments) EXPECT_EQ(s.speaker, "S1");
    EXPECT_EQ(calls, 0u);

    std::vector<EngineSegment> none;
    EXPECT_TRUE(diarize(level_embedder(), none, samples, 8, "S").empty());
}

TEST(DiarizeTest, CancelledJobStopsEmbedding) {
    const activity::Job job = activity::new_job();
    job.control->cancel.store(true);
    const auto old = activity::current_binding();
    activity::bind_current(activity::JobBinding{job.entry, job.control, {}});
    auto segments = spoken(0, 30);
    std::size_t calls = 0;
    // The track has two voices on purpose: without the cancel flag this would give R1 and R2, so a
    // single speaker shows that the window loop stopped.
    const auto speakers = diarize(level_embedder(&calls), segments, track({{0, 0}, {15, 1}}, 30), 8, "R");
    // The previous binding comes back before the checks, since a failing ASSERT returns at once
    // and would leave the cancelled job bound for later tests.
    activity::bind_current(old);
    // No window was embedded, so the track is one speaker whose profile is the one embedding.
    EXPECT_EQ(calls, 1u);
    ASSERT_EQ(speakers.size(), 1u);
    EXPECT_EQ(segments[0].speaker, "R1");
}

}  // namespace
}  // namespace sorvik::transcribe::diarize
