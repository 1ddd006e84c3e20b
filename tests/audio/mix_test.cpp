/*
 * Runs the mixer on small WAV files written to a temporary directory and checks gain, limiting,
 * channel averaging, resampling, 16-bit output and error texts. Most tests build their tracks
 * first, then pass them through a helper that gathers every chunk the sink receives and compares
 * the total with the count the mixer returns. Sample values are simple fractions of full scale, so
 * the expected output can be worked out by hand.
 */
#include "audio/mix.hpp"

#include <gtest/gtest.h>

#include "audio/writer.hpp"
#include "support/testing.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik::audio {
namespace {

namespace fs = std::filesystem;

// A given data_size replaces the length the header claims, so that header and contents can
// disagree.
fs::path pcm_file(const fs::path& p, std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples,
                  std::optional<std::uint32_t> data_size = std::nullopt) {
    return testing::write_bytes(p, testing::pcm16_wav_bytes(rate, channels, samples, data_size));
}

std::vector<float> mix_all(const std::vector<MixTrack>& tracks, std::uint32_t rate) {
    std::vector<float> out;
    auto n = mix_tracks(tracks, rate, [&](std::span<const float> c) -> Status {
        out.insert(out.end(), c.begin(), c.end());
        return {};
    });
    // EXPECT rather than ASSERT, because ASSERT needs a void function; after a failure the samples
    // gathered so far are still returned.
    EXPECT_TRUE(n) << n.error().full();
    EXPECT_EQ(n.value_or(0), out.size());
    return out;
}

TEST(Mix, NoTracks) {
    EXPECT_EQ(open_tracks({}).error().full(), "No audio tracks");
    // This sink always succeeds, so the error can only come from the mixer.
    EXPECT_EQ(mix_tracks({}, 16000, [](std::span<const float>) -> Status { return {}; }).error().full(), "No audio tracks");
}

TEST(Mix, GoldenVectors) {
    testing::TempDir dir;
    // 16384 is 0.5, 8192 is 0.25, 32767 is just under 1.
    const auto a = pcm_file(dir / "mic.wav", 16000, 1, {16384, 8192, 32767, -32767});
    const auto b = pcm_file(dir / "system.wav", 16000, 1, {8192, 8192});
    const auto stereo = pcm_file(dir / "stereo.wav", 16000, 2, {16384, 8192, -32768, 0});
    struct Case {
        const char* name;
        std::vector<MixTrack> tracks;
        std::vector<float> expected;
    };
    // Samples are divided by 32768, so -32767 reads as exactly -one.
    const float one = 32767.0f / 32768.0f;
    // In the two-track case the first sample is (0.5 + 0.25) * 0.8 = 0.6, which the limiter leaves
    // alone; the third is about 0.8 and is bent. The stereo frames average to (0.5 + 0.25) / 2 =
    // 0.375 and (-1 + 0) / 2 = -0.5.
    const std::vector<Case> cases = {
        // One track: gain 1, the limiter only above 0.75.
        {"one track", {{"mic", a}}, {0.5f, 0.25f, soft_limit(one), -soft_limit(one)}},
        // Two tracks: gain 0.8 throughout, also after the shorter one has ended.
        {"two tracks",
         {{"mic", a}, {"system", b}},
         {soft_limit(0.75f * 0.8f), soft_limit(0.5f * 0.8f), soft_limit(one * 0.8f), soft_limit(-one * 0.8f)}},
        {"stereo mean", {{"mixed", stereo}}, {0.375f, -0.5f}},
    };
    for (const auto& c : cases) {
        const auto got = mix_all(c.tracks, 16000);
        // Must stop here on a mismatch, since the loop indexes expected by the size of got.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.name << " " << i;
    }
}

TEST(Mix, LimiterAndSixteenBitOutput) {
    struct Case {
        float y, limited;
    };
    // Above 0.75 the values follow 0.75 + 0.25 * tanh((y - 0.75) / 0.25): 0.9 gives 0.75 + 0.25 *
    // tanh(0.6) = 0.8843. Negative input mirrors this.
    for (auto [y, limited] : std::vector<Case>{{0.5f, 0.5f}, {0.75f, 0.75f}, {0.9f, 0.8843f}, {1.0f, 0.9404f}, {1.6f, 0.9994f}, {-1.6f, -0.9994f}}) {
        EXPECT_NEAR(soft_limit(y), limited, 1e-4) << y;
    }
    std::vector<std::int16_t> out;
    push_i16_chunk(out, std::vector<float>{1.0f, -1.0f, -1.5f, 1.5f, NAN, 0.5f});
    // The scale is 32767 and clamping follows it, so -1.0 gives -32767 but -1.5 reaches -32768.
    // NaN becomes 0, and 0.5 gives 16383.5, rounded to 16384.
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767, -32768, 32767, 0, 16384}));
}

TEST(Mix, ResamplesOnlyTracksAtAnotherRate) {
    testing::TempDir dir;
    std::vector<float> tone(44100, 0.25f);
    ASSERT_TRUE(write_wav_i16(dir / "mic.wav", tone, 44100));
    ASSERT_TRUE(write_wav_i16(dir / "system.wav", std::vector<float>(48000, 0.25f), 48000));
    const std::vector<MixTrack> tracks = {{"mic", dir / "mic.wav"}, {"system", dir / "system.wav"}};
    auto rate = open_tracks(tracks);
    ASSERT_TRUE(rate);
    EXPECT_EQ(*rate, 48000u);
    const auto got = mix_all(tracks, *rate);
    // Both tracks last one second, so 44100 input samples must become 48000.
    EXPECT_EQ(got.size(), 48000u);
    // The middle sample lies far from the resampler's edges. The result is about 0.4, below the
    // limiter's threshold, and the tolerance absorbs 16-bit rounding.
    EXPECT_NEAR(got[24000], soft_limit(0.5f * 0.8f * 8191.0f / 8192.0f), 1e-3);
}

TEST(Mix, DamagedTracks) {
    testing::TempDir dir;
    // Cut in the middle of a sample: the audio up to there is used.
    {
        const auto p = pcm_file(dir / "cut.wav", 16000, 1, {16384, 16384, 16384});
        // 44 header bytes plus two and a half samples.
        fs::resize_file(p, 44 + 5);
        EXPECT_EQ(mix_all({{"mic", p}}, 16000).size(), 2u);
    }
    // A header that claims 4 GiB of data: the player reserves by the real file size.
    {
        const auto p = pcm_file(dir / "huge.wav", 8000, 1, {16384, 16384}, 0xFFFFFFFFu);
        auto out = mix_for_player({{"mic", p}}, 16000);
        ASSERT_TRUE(out) << out.error().full();
        // Two samples at 8 kHz become four at 16 kHz.
        EXPECT_EQ(out->size(), 4u);
        EXPECT_LT(out->capacity(), 1000u);
        EXPECT_EQ(longest_track_len(std::vector<MixTrack>{{"mic", p}}, 16000, 1), 4u);
    }
    // Headers that cannot be mixed, and files that do not open.
    const auto zero = pcm_file(dir / "zero.wav", 0, 1, {1});
    auto r = mix_tracks({{"mic", zero}}, 16000, [](std::span<const float>) -> Status { return {}; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "Opening " + (dir / "zero.wav").string() +
                                    ": invalid WAV header: a sample rate of 0 Hz (recordings have 8000 to 192000)");
    r = mix_tracks({{"mic", dir / "missing.wav"}}, 16000, [](std::span<const float>) -> Status { return {}; });
    ASSERT_FALSE(r);
    // Only the outer message is compared, not the underlying reason for the failed open.
    EXPECT_EQ(r.error().short_form(), "Opening " + (dir / "missing.wav").string());
    EXPECT_FALSE(open_tracks({{"mic", dir / "missing.wav"}}));
}

TEST(Mix, SinkErrorEndsTheMix) {
    testing::TempDir dir;
    ASSERT_TRUE(write_wav_i16(dir / "long.wav", std::vector<float>(40000, 0.1f), 16000));
    int calls = 0;
    auto r = mix_tracks({{"mic", dir / "long.wav"}}, 16000, [&](std::span<const float>) -> Status {
        ++calls;
        return fail_msg("disk full");
    });
    ASSERT_FALSE(r);
    // The sink's error comes back without a prefix, and the single call shows that no further
    // chunk is handed over after it.
    EXPECT_EQ(r.error().full(), "disk full");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace sorvik::audio
