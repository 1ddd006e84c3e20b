/*
 * Checks the streaming resampler, the table-based sinc resampler and the downmix functions against
 * results computed independently in the tests. The two resamplers are fed the same input in pieces
 * of different sizes, since the split must not change the output. For the first, the reference
 * evaluates the formula directly with a small tolerance; for the second, it sums the resampler's
 * own table rows in tap order and demands exact equality. Output counts, start and end behaviour
 * and refused rates are checked as well.
 */
#include "audio/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sorvik::audio {
namespace {

StreamResampler make(std::uint32_t in, std::uint32_t out) {
    auto r = stream_resampler_new(in, out);
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
}

// Feeds the input in pieces of `piece` samples, the last one possibly shorter, and then flushes.
// `piece` must not be 0, or the loop would not advance.
std::vector<float> run_stream(std::uint32_t in, std::uint32_t out, const std::vector<float>& input, std::size_t piece) {
    auto r = make(in, out);
    std::vector<float> got;
    for (std::size_t i = 0; i < input.size(); i += piece) {
        const std::size_t n = std::min(piece, input.size() - i);
        stream_resampler_process(r, std::span(input).subspan(i, n), got);
    }
    stream_resampler_flush(r, got);
    return got;
}

// The resampler as defined, with every weight computed anew and the whole input kept; output k
// lies at input position k * in / out.
std::vector<float> direct_stream(std::uint32_t in, std::uint32_t out, const std::vector<float>& input) {
    // When the rate goes down, the filter is narrowed and lengthened in step. For 48000 to 16000
    // the cutoff is 0.94 / 3 = 0.3133 and half is 32 / 0.3133 = 102.1, rounded up to 103.
    const double cutoff = 0.94 * std::min(1.0, static_cast<double>(out) / in);
    const auto half = static_cast<std::size_t>(std::ceil(32.0 / cutoff));
    // 32 zeros go in front, which is why positions below start at 32. The zeros added at the back
    // give the last outputs something to read to their right.
    std::vector<float> history(32, 0.0f);
    history.insert(history.end(), input.begin(), input.end());
    const std::size_t end = history.size();
    history.resize(end + half + 1, 0.0f);
    std::vector<float> outp;
    for (std::uint64_t k = 0;; ++k) {
        // The position is computed from k each time, with an integer product, so no rounding error
        // builds up as it would by adding a step repeatedly.
        const double pos = 32.0 + static_cast<double>(k * in) / out;
        // Stops at the first position past the real input, ignoring the padding. That gives n *
        // out / in outputs, rounded up: 4,406 samples from 44056 to 16000 are 1600.1, so 1,601.
        if (pos >= static_cast<double>(end)) break;
        outp.push_back(stream_resampler_direct_output(history, pos, cutoff, half));
    }
    return outp;
}

std::vector<float> tone(std::size_t n, double freq, double rate, double amp = 0.5) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / rate));
    return v;
}

TEST(StreamResampler, DerivedParameters) {
    struct Case {
        std::uint32_t in, out;
        double step, cutoff;
        std::size_t half;
    };
    // Going up in rate leaves the cutoff at 0.94, so half is 32 / 0.94 = 34.04, rounded up to 35,
    // whatever the two rates are.
    const std::vector<Case> cases = {
        {48000, 16000, 3.0, 0.94 / 3, 103},
        {44100, 48000, 0.91875, 0.94, 35},
        {16000, 48000, 1.0 / 3, 0.94, 35},
    };
    for (const auto& c : cases) {
        auto r = make(c.in, c.out);
        EXPECT_DOUBLE_EQ(r.step, c.step);
        EXPECT_NEAR(r.cutoff, c.cutoff, 1e-12);
        EXPECT_EQ(r.half, c.half);
    }
    // A zero rate on either side is refused, and so is a step as extreme as 250,000 input samples
    // per output.
    for (auto [in, out] : {std::pair{0u, 16000u}, {16000u, 0u}, {4'000'000'000u, 16000u}}) {
        EXPECT_FALSE(stream_resampler_new(in, out).has_value()) << in << " " << out;
    }
}

TEST(StreamResampler, EqualRatesCopyAndFlushNothing) {
    auto r = make(16000, 16000);
    // The value -2.0 lies outside the usual range on purpose: it must come through unclipped.
    std::vector<float> in = {0.1f, -2.0f, 0.3f}, out;
    stream_resampler_process(r, in, out);
    stream_resampler_flush(r, out);
    EXPECT_EQ(out, in);
}

TEST(StreamResampler, MatchesTheDirectFormulaForAnySplit) {
    struct Case {
        std::uint32_t in, out;
        std::size_t n;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {48000, 16000, 48000, 16000},
        {44100, 48000, 4410, 4800},
        {16000, 44100, 1600, 4410},
        {44056, 16000, 4406, 1601},  // 2,000 phases
    };
    for (const auto& c : cases) {
        const auto input = tone(c.n, 1000.0, c.in);
        const auto want = direct_stream(c.in, c.out, input);
        EXPECT_EQ(want.size(), c.expected) << c.in << "->" << c.out;
        // One sample at a time is the hardest split for the kept history. 10,000 exceeds three of
        // the four inputs, so those go in with a single call.
        for (std::size_t piece : {std::size_t{1}, std::size_t{480}, std::size_t{10000}}) {
            const auto got = run_stream(c.in, c.out, input, piece);
            ASSERT_EQ(got.size(), want.size()) << c.in << "->" << c.out << " piece " << piece;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The tolerance covers float rounding only; it is tiny beside the tone's amplitude
                // of 0.5.
                ASSERT_NEAR(got[i], want[i], 2e-6) << c.in << "->" << c.out << " piece " << piece << " at " << i;
            }
        }
    }
}

TEST(StreamResampler, ConstantInputRingsOnlyAtTheEdges) {
    struct Case {
        std::uint32_t in, out;
        float first;
    };
    for (const auto& c : {Case{44100, 48000, 0.970f}, Case{48000, 16000, 0.661f}}) {
        auto r = make(c.in, c.out);
        std::vector<float> out;
        // No more than H samples: nothing comes out yet.
        const std::vector<float> ones(r.half, 1.0f);
        stream_resampler_process(r, ones, out);
        EXPECT_TRUE(out.empty());
        stream_resampler_process(r, std::vector<float>(20000, 1.0f), out);
        // Fatal, since out[r.half - 1] is read below.
        ASSERT_GT(out.size(), r.half + 10);
        // The first output lies on the first input sample, so the taps to its left read zeros and
        // the sum falls short of 1.
        EXPECT_NEAR(out[0], c.first, 5e-4);
        // Once no tap reaches the leading zeros the output is 1.
        const auto settled = static_cast<std::size_t>(std::ceil(r.half / r.step));
        for (std::size_t i = settled; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-6) << i;
        // For 44100 to 48000 this is output 34, still before the settled 39, hence the looser
        // tolerance.
        EXPECT_NEAR(out[r.half - 1], 1.0f, 1e-3);
        // Flush returns to the start: the same input gives the same output again.
        stream_resampler_flush(r, out);
        // `r` has been used and flushed while `r2` is new. Exact equality shows that no history or
        // position survives a flush.
        std::vector<float> again, fresh;
        stream_resampler_process(r, ones, again);
        auto r2 = make(c.in, c.out);
        stream_resampler_process(r2, ones, fresh);
        stream_resampler_flush(r, again);
        stream_resampler_flush(r2, fresh);
        EXPECT_EQ(again, fresh);
    }
}

// `up` and `down` are the output and input rates divided by their greatest common divisor: 44100
// to 16000 shares 100, giving 160 and 441. Up to 1,024 phases each one has its own row; 44056 to
// 16000 would need 2,000, so it falls back to 1,024 rows and is marked inexact.
TEST(SincResampler, TableShapes) {
    struct Case {
        std::uint32_t in, out, up, down;
        std::size_t half, phases;
        bool exact;
    };
    const std::vector<Case> cases = {
        {48000, 16000, 1, 3, 79, 1, true},
        {44100, 16000, 160, 441, 72, 160, true},
        {16000, 48000, 3, 1, 25, 3, true},
        {44056, 16000, 2000, 5507, 72, 1024, false},
    };
    for (const auto& c : cases) {
        auto r = sinc_resampler_new(c.in, c.out);
        EXPECT_EQ(r.up, c.up);
        EXPECT_EQ(r.down, c.down);
        EXPECT_EQ(r.half, c.half) << c.in;
        EXPECT_EQ(r.phases, c.phases);
        EXPECT_EQ(r.exact, c.exact);
        // There is one row more than phases, so interpolation can read the row after the last
        // phase. For 44100 to 16000 that is 161 rows of 144 taps.
        EXPECT_EQ(r.table.size(), (c.phases + 1) * 2 * c.half);
    }
    auto same = sinc_resampler_new(16000, 16000);
    EXPECT_TRUE(same.passthrough);
    EXPECT_TRUE(same.table.empty());
}

TEST(SincResampler, ExactOutputCountsAndUnityGain) {
    struct Case {
        std::uint32_t in, out;
        std::size_t n, piece, expected;
    };
    // Expected counts are n * up / down rounded up. A single sample at 44100 gives 160 / 441,
    // which still makes one output.
    const std::vector<Case> cases = {
        {48000, 16000, 48000, 48000, 16000}, {48000, 16000, 48000, 1, 16000}, {48000, 16000, 48000, 777, 16000},
        {44100, 16000, 44100, 1000, 16000},  {44100, 16000, 1, 1, 1},        {16000, 48000, 1000, 100, 3000},
        {44056, 16000, 44056, 5000, 16000},
    };
    for (const auto& c : cases) {
        auto r = sinc_resampler_new(c.in, c.out);
        std::vector<float> out;
        const std::vector<float> ones(c.n, 1.0f);
        for (std::size_t i = 0; i < c.n; i += c.piece) {
            sinc_resampler_process(r, std::span(ones).subspan(i, std::min(c.piece, c.n - i)), out);
        }
        // Read before finish, which takes the resampler by move.
        const std::size_t half = r.half;
        sinc_resampler_finish(std::move(r), out);
        ASSERT_EQ(out.size(), c.expected) << c.in << "->" << c.out << " piece " << c.piece;
        // Outputs whose taps lie inside the input.
        const double ratio = static_cast<double>(c.in) / c.out;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double pos = k * ratio;
            // Outputs near either end mix in zeros and are skipped. With one input sample none is
            // left, so that case checks the count alone.
            if (pos < half || pos + half + 1 > c.n) continue;
            ASSERT_NEAR(out[k], 1.0f, 1e-4) << c.in << "->" << c.out << " at " << k;
        }
    }
}

TEST(SincResampler, EachOutputIsTheTapOrderSumOfItsRow) {
    for (auto [in, out] : {std::pair{44100u, 16000u}, {48000u, 16000u}, {16000u, 48000u}}) {
        auto r = sinc_resampler_new(in, out);
        const auto input = [&] {
            std::vector<float> v(3000);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(std::sin(0.37 * i) * 0.8);
            return v;
        }();
        // The reference works on a copy of the table taken before any processing.
        const auto table = r.table;
        const std::size_t half = r.half, taps = 2 * half;
        std::vector<float> got;
        sinc_resampler_process(r, input, got);
        ASSERT_GT(got.size(), 100u);
        for (std::size_t k = 0; k < got.size(); ++k) {
            // Positions are counted in steps of 1 / up input samples, which keeps them exact. For
            // 44100 to 16000, output 1 has p = 441: input index 2 and phase 121.
            const std::uint64_t p = k * r.down;
            const std::int64_t idx = static_cast<std::int64_t>(p / r.up);
            const float* c = table.data() + (p % r.up) * taps;
            // The sum is kept in float and added in tap order because float addition depends on
            // the order; another order could break the exact comparison below.
            float acc = 0.0f;
            for (std::size_t n = 0; n < taps; ++n) {
                // The taps cover idx - half + 1 to idx + half. Indexes outside the input count as
                // silence.
                const std::int64_t a = idx - static_cast<std::int64_t>(half) + 1 + static_cast<std::int64_t>(n);
                acc += c[n] * (a >= 0 && a < static_cast<std::int64_t>(input.size()) ? input[a] : 0.0f);
            }
            ASSERT_EQ(got[k], acc) << in << "->" << out << " at " << k;
        }
    }
}

// Long streams go through the eight-lane path: whatever the split, every output (the finished
// tail too) is the tap-order sum of its row, or of the two interpolated rows for ratios with more
// than 1,024 phases.
TEST(SincResampler, LongStreamsInAnySplitMatchTheTapOrderSum) {
    std::vector<float> input(30000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(0.6 * std::sin(0.05 * i) + 0.3 * std::sin(1.7 * i + 0.2));
    for (auto [in, out] : {std::pair{44100u, 16000u}, {48000u, 16000u}, {16000u, 48000u}, {44100u, 48000u}, {44056u, 16000u}}) {
        // Serves only as the source of the table and ratio; it processes nothing. Each split below
        // starts with a new resampler.
        const auto fresh = sinc_resampler_new(in, out);
        const std::size_t half = fresh.half, taps = 2 * half;
        std::vector<float> want;
        // Adding down - 1 before the integer division rounds up: 30,000 samples from 44100 to
        // 16000 give 10,885 outputs. These include the tail that only finish produces.
        const std::uint64_t expected = (input.size() * std::uint64_t(fresh.up) + fresh.down - 1) / fresh.down;
        for (std::uint64_t k = 0; k < expected; ++k) {
            const std::uint64_t p = k * fresh.down;
            const std::int64_t idx = static_cast<std::int64_t>(p / fresh.up);
            std::vector<float> c(taps);
            const std::uint64_t phase = p % fresh.up;
            if (fresh.exact) {
                std::copy_n(fresh.table.begin() + static_cast<std::ptrdiff_t>(phase * taps), taps, c.begin());
            } else {
                // Maps the phase onto the smaller table. For 44056 to 16000, output 1 has phase
                // 1507, so t = 1507 / 2000 * 1024 = 771.584: row 771, with 0.584 of the way to row
                // 772.
                const double t = static_cast<double>(phase) / fresh.up * static_cast<double>(fresh.phases);
                // The limit keeps row + 1 inside the table, whose last row has the index `phases`.
                const std::size_t row = std::min(fresh.phases - 1, static_cast<std::size_t>(std::floor(t)));
                const float f = static_cast<float>(t - static_cast<double>(row));
                for (std::size_t n = 0; n < taps; ++n) {
                    const float c0 = fresh.table[row * taps + n], c1 = fresh.table[(row + 1) * taps + n];
                    c[n] = c0 + (c1 - c0) * f;
                }
            }
            float acc = 0.0f;
            for (std::size_t n = 0; n < taps; ++n) {
                const std::int64_t a = idx - static_cast<std::int64_t>(half) + 1 + static_cast<std::int64_t>(n);
                acc += c[n] * (a >= 0 && a < static_cast<std::int64_t>(input.size()) ? input[a] : 0.0f);
            }
            want.push_back(acc);
        }
        // 4093 is not a multiple of eight, so its pieces do not line up with the lanes, and single
        // samples exercise the smallest possible calls.
        for (std::size_t piece : {input.size(), std::size_t{4093}, std::size_t{1}}) {
            auto r = sinc_resampler_new(in, out);
            std::vector<float> got;
            for (std::size_t i = 0; i < input.size(); i += piece)
                sinc_resampler_process(r, std::span(input).subspan(i, std::min(piece, input.size() - i)), got);
            sinc_resampler_finish(std::move(r), got);
            ASSERT_EQ(got.size(), want.size()) << in << "->" << out << " piece " << piece;
            for (std::size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(got[k], want[k]) << in << "->" << out << " piece " << piece << " at " << k;
        }
    }
}

// Output 0 reaches forward to input index `half`, so with half = 79 nothing can come out until the
// 80th sample arrives.
TEST(SincResampler, WaitsForHalfPlusOneSamples) {
    auto r = sinc_resampler_new(48000, 16000);
    std::vector<float> out;
    sinc_resampler_process(r, std::vector<float>(r.half, 1.0f), out);
    EXPECT_TRUE(out.empty());
    sinc_resampler_process(r, std::vector<float>(1, 1.0f), out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(Downmix, AdaptiveFollowsTheSignal) {
    const std::vector<float> sig = {0.5f, -0.25f, 0.75f, 0.1f};
    // Interleaves one vector per channel into frames; the channels must have equal lengths.
    auto frames = [](std::vector<std::vector<float>> per_channel) {
        std::vector<float> v;
        for (std::size_t f = 0; f < per_channel[0].size(); ++f)
            for (auto& ch : per_channel) v.push_back(ch[f]);
        return v;
    };
    std::vector<float> neg, half, zero(sig.size(), 0.0f);
    for (float x : sig) neg.push_back(-x), half.push_back(x / 2);
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::vector<float> input;
        std::vector<float> first, later;
    };
    // With a silent right channel the first block is still the plain mean, half the signal, and
    // the later one has full level. For the inverted pair a mean would cancel to zero, so the
    // right channel alone is expected from the start. Sound only in the sixth channel does not
    // reach the result, and a channel count of 0 behaves like mono.
    const std::vector<Case> cases = {
        {"mono", 1, sig, sig, sig},
        {"no channels", 0, sig, sig, sig},
        {"right silent", 2, frames({sig, zero}), half, sig},
        {"right inverted", 2, frames({sig, neg}), neg, neg},
        {"both equal", 2, frames({sig, sig}), sig, sig},
        {"only the sixth channel", 6, frames({zero, zero, zero, zero, zero, sig}), zero, zero},
    };
    for (const auto& c : cases) {
        auto s = downmix_state_new(c.channels);
        auto first = adaptive_downmix(s, c.input);
        // The same input goes through the same state a second time, so a difference between the
        // two results comes from what the state learned in the first block.
        auto later = adaptive_downmix(s, c.input);
        ASSERT_EQ(first.size(), c.first.size()) << c.name;
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_FLOAT_EQ(first[i], c.first[i]) << c.name << " first " << i;
            EXPECT_FLOAT_EQ(later[i], c.later[i]) << c.name << " later " << i;
        }
    }
    auto s = downmix_state_new(2);
    // Seven samples in stereo are three whole frames; the odd sample at the end is dropped.
    EXPECT_EQ(adaptive_downmix(s, std::vector<float>(7, 0.1f)).size(), 3u);
}

TEST(Downmix, MeanOfTheLeadingChannels) {
    // With four channels only the first two count: (1 + 3) / 2 = 2, and the values of 100 would
    // show at once if they were included.
    EXPECT_EQ(downmix_mean(std::vector<float>{1, 3, 100, 100}, 4), std::vector<float>{2.0f});
    // With six channels the first three are averaged: (1 + 2 + 3) / 3 = 2.
    EXPECT_EQ(downmix_mean(std::vector<float>{1, 2, 3, 100, 100, 100}, 6), std::vector<float>{2.0f});
    // The 5 has no partner in stereo, so this incomplete frame yields no output, while mono below
    // keeps all three values.
    EXPECT_EQ(downmix_mean(std::vector<float>{1, 3, 5}, 2), std::vector<float>{2.0f});
    EXPECT_EQ(downmix_mean(std::vector<float>{1, 3, 5}, 1), (std::vector<float>{1, 3, 5}));
}

}  // namespace
}  // namespace sorvik::audio
