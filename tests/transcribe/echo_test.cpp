#include "transcribe/echo.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace sorvik::transcribe {
namespace {

using model::TrackKind;

constexpr std::size_t kRate = 16000;

TrackLine line(TrackKind kind, double start, double end, std::string text) {
    EngineSegment s;
    s.text = std::move(text);
    s.start = start;
    s.end = end;
    return {kind, std::move(s)};
}

std::vector<std::string> texts(const std::vector<TrackLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.second.text);
    return out;
}

// Speech-like sound: noise shaped into syllables of random length and loudness, with short
// pauses, over [from, to) seconds of a track.
void add_voice(std::vector<float>& track, double from, double to, unsigned seed, float gain) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> syllable(1600, 4800);  // 0.1 to 0.3 s
    std::uniform_real_distribution<float> loudness(0.05f, 1.0f);
    std::size_t i = std::size_t(from * kRate);
    const std::size_t end = std::min(track.size(), std::size_t(to * kRate));
    while (i < end) {
        const std::size_t n = syllable(rng);
        const float level = loudness(rng) * gain;
        for (std::size_t k = 0; k < n && i + k < end; ++k) {
            const float shape = std::sin(float(M_PI) * float(k) / float(n));
            track[i + k] += level * shape * noise(rng);
        }
        i += n + syllable(rng) / 4;
    }
}

std::vector<float> delayed(const std::vector<float>& track, std::size_t delay, float gain) {
    std::vector<float> out(track.size(), 0.0f);
    for (std::size_t i = delay; i < track.size(); ++i) out[i] = gain * track[i - delay];
    return out;
}

// A meeting heard through loudspeakers: the remote side talks from 1 to 5 s and from 12 to 16 s,
// the user from 6 to 10 s. The microphone hears the user plus the loudspeakers 120 ms late and
// at a third of their level, over a little room noise.
struct Meeting {
    std::vector<float> mic;
    std::vector<float> system;

    Meeting() : system(18 * kRate, 0.0f) {
        add_voice(system, 1.0, 5.0, 1, 0.6f);
        add_voice(system, 12.0, 16.0, 2, 0.6f);
        mic = delayed(system, kRate * 120 / 1000, 0.3f);
        add_voice(mic, 6.0, 10.0, 3, 0.5f);
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
        for (auto& s : mic) s += noise(rng);
    }
};

TEST(EchoRemoval, RemovesTheLoudspeakerEchoAndKeepsTheLocalVoice) {
    const Meeting m;
    const std::vector<float> mic_env = level_envelope(m.mic);
    const std::vector<float> system_env = level_envelope(m.system);
    ASSERT_EQ(mic_env.size(), 18u * 50u);

    std::vector<TrackLine> lines = {
        line(TrackKind::System, 1.0, 5.0, "Welcome everyone to the quarterly review."),
        // The echo as the microphone's transcript heard it: other words, so only the acoustic
        // test can find it.
        line(TrackKind::Mic, 1.1, 5.1, "Well come every one"),
        line(TrackKind::Mic, 6.0, 10.0, "I think we should ship it on Friday."),
        line(TrackKind::System, 12.0, 16.0, "Any questions before we move on?"),
        // The second echo, heard word for word: both tests agree.
        line(TrackKind::Mic, 12.1, 16.1, "Any questions before we move on?"),
        line(TrackKind::Mixed, 12.0, 16.0, "Any questions before we move on?"),
    };
    const EchoEnvelopes envelopes{mic_env, system_env};
    EXPECT_TRUE(is_mic_bleed(mic_env, system_env, 1.1, 5.1));
    EXPECT_FALSE(is_mic_bleed(mic_env, system_env, 6.0, 10.0));

    EXPECT_EQ(remove_echoes(lines, envelopes), 2u);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"Welcome everyone to the quarterly review.",
                                                      "I think we should ship it on Friday.",
                                                      "Any questions before we move on?",
                                                      "Any questions before we move on?"}));
    EXPECT_EQ(lines[1].first, TrackKind::Mic);
}

TEST(EchoRemoval, TheUserTalkingOverTheRemoteSideIsNoEcho) {
    // The user speaks loudly during the remote side's 12 to 16 s: the microphone no longer
    // follows the loudspeakers.
    Meeting m;
    add_voice(m.mic, 12.0, 16.0, 5, 0.9f);
    const auto mic_env = level_envelope(m.mic);
    const auto system_env = level_envelope(m.system);
    EXPECT_FALSE(is_mic_bleed(mic_env, system_env, 12.0, 16.0));
}

TEST(EchoRemoval, WhenTheFilterRuns) {
    // Without a system line and without both envelopes nothing is removed, not even a line
    // without words; as soon as one system line exists, word-less microphone lines go.
    std::vector<TrackLine> lines = {line(TrackKind::Mic, 0, 1, "..."), line(TrackKind::Mic, 2, 3, "hello there")};
    EXPECT_EQ(remove_echoes(lines, std::nullopt), 0u);
    EXPECT_EQ(lines.size(), 2u);

    lines.push_back(line(TrackKind::System, 20, 21, "far away"));
    lines.push_back(line(TrackKind::System, 30, 31, "—"));
    EXPECT_EQ(remove_echoes(lines, std::nullopt), 1u);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"hello there", "far away", "—"}));

    // Both envelopes but no system line: the filter runs too.
    std::vector<TrackLine> only_mic = {line(TrackKind::Mic, 0, 1, "– …"), line(TrackKind::Mic, 2, 3, "hi")};
    const std::vector<float> quiet(200, -90.0f);
    EXPECT_EQ(remove_echoes(only_mic, EchoEnvelopes{quiet, quiet}), 1u);
    EXPECT_EQ(texts(only_mic), (std::vector<std::string>{"hi"}));
}

TEST(EchoRemoval, TextTestSharesAndTimeTolerance) {
    struct Case {
        const char* name;
        std::vector<TrackLine> system;
        TrackLine mic;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"3 of 3 tokens, 1 s earlier", {line(TrackKind::System, 8, 9, "we ship friday")},
         line(TrackKind::Mic, 10, 11, "We ship Friday!"), false},
        {"2 of 3 tokens stay", {line(TrackKind::System, 8, 9, "we ship monday")},
         line(TrackKind::Mic, 10, 11, "we ship friday"), true},
        {"6 of 10 tokens", {line(TrackKind::System, 10, 12, "one two three"), line(TrackKind::System, 12, 14, "four five six")},
         line(TrackKind::Mic, 10, 14, "one two three four five six a b c d"), false},
        {"5 of 10 tokens stay", {line(TrackKind::System, 10, 12, "one two three four five")},
         line(TrackKind::Mic, 10, 14, "one two three four five six a b c d"), true},
        {"repeats count each time", {line(TrackKind::System, 10, 12, "yes")},
         line(TrackKind::Mic, 10, 12, "yes yes yes no"), false},
        {"ended 1.5 s before still near", {line(TrackKind::System, 7, 8.5, "we ship friday")},
         line(TrackKind::Mic, 10, 11, "we ship friday"), false},
        {"ended 1.6 s before is not", {line(TrackKind::System, 7, 8.4, "we ship friday")},
         line(TrackKind::Mic, 10, 11, "we ship friday"), true},
        {"starts 1.5 s after still near", {line(TrackKind::System, 12.5, 13, "we ship friday")},
         line(TrackKind::Mic, 10, 11, "we ship friday"), false},
        {"starts 1.6 s after is not", {line(TrackKind::System, 12.6, 13, "we ship friday")},
         line(TrackKind::Mic, 10, 11, "we ship friday"), true},
        {"near system lines without words", {line(TrackKind::System, 10, 11, "?!")},
         line(TrackKind::Mic, 10, 11, "hi"), true},
        {"only punctuation", {}, line(TrackKind::Mic, 10, 11, "…"), false},
        {"system lines stay", {line(TrackKind::System, 10, 11, "x")}, line(TrackKind::System, 10, 11, "!"), true},
        {"mixed lines stay", {line(TrackKind::System, 10, 11, "we ship")}, line(TrackKind::Mixed, 10, 11, "we ship"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_line(std::nullopt, system_lines(c.system), c.mic), c.kept) << c.name;
    }
}

TEST(EchoRemoval, Tokens) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const std::vector<Case> cases = {
        {"Hello, WORLD! It's 2024.", {"hello", "world", "it", "s", "2024"}},
        {"ÉCOLE Straße", {"école", "straße"}},
        {"Привет, мир", {"привет", "мир"}},
        {"... — !?", {}},
        {"", {}},
        // Seven Japanese characters without spaces: one word, six pairs.
        {"今日は会議です", {"今日", "日は", "は会", "会議", "議で", "です"}},
        {"OK 会議", {"ok", "会議"}},
        {"字", {"字"}},
        // Letters outside the paired ranges take part in the pairs of a word that has one.
        {"ab会", {"ab", "b会"}},
        {"회의를 시작합니다", {"회의", "의를", "시작", "작합", "합니", "니다"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize_for_compare(c.text), c.tokens) << c.text;

    EXPECT_EQ(token_overlap({}, {"a"}), 0.0f);
    EXPECT_FLOAT_EQ(token_overlap({"a", "b", "a"}, {"a"}), 2.0f / 3.0f);
}

TEST(EchoRemoval, AcousticTestLimits) {
    // An envelope that rises and falls with speech, and the same 3 frames later and 12 dB down.
    std::vector<float> system(400);
    for (std::size_t i = 0; i < system.size(); ++i) system[i] = -30.0f + 15.0f * std::sin(float(i) * 0.4f) * std::sin(float(i) * 0.05f);
    std::vector<float> mic(system.size(), -90.0f);
    for (std::size_t i = 3; i < mic.size(); ++i) mic[i] = system[i - 3] - 12.0f;

    struct Case {
        const char* name;
        double start;
        double end;
        std::size_t mic_len;
        bool echo;
    };
    const std::vector<Case> cases = {
        {"2 s of echo", 1.0, 3.0, mic.size(), true},
        {"10 frames are too few", 1.0, 1.2, mic.size(), false},
        {"11 frames are enough", 1.0, 1.23, mic.size(), true},
        {"start and end reversed", 3.0, 1.0, mic.size(), false},
        // Only the frames both envelopes have take part: 11 of them here, then 10.
        {"line past the end of the microphone", 1.0, 60.0, 61, true},
        {"too little left of the microphone", 1.0, 60.0, 60, false},
    };
    for (const auto& c : cases) {
        const std::span<const float> m(mic.data(), c.mic_len);
        EXPECT_EQ(is_mic_bleed(m, system, c.start, c.end), c.echo) << c.name;
    }

    // The computer mostly quiet: never an echo, however well the envelopes follow each other.
    std::vector<float> quiet_system = system;
    std::vector<float> quiet_mic = mic;
    for (std::size_t i = 0; i < system.size(); ++i) {
        if (i % 5 != 0) {
            quiet_system[i] = -60.0f + 10.0f * std::sin(float(i));
            if (i + 3 < mic.size()) quiet_mic[i + 3] = quiet_system[i] - 12.0f;
        }
    }
    EXPECT_FALSE(is_mic_bleed(quiet_mic, quiet_system, 1.0, 3.0));
}

TEST(EchoRemoval, Correlation) {
    std::vector<float> rising(40);
    for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = float(i % 7) * 3.0f;
    const std::vector<float> constant(40, -20.0f);
    // Frames 5 to 30: a delay beyond the start counts as 0.
    EXPECT_EQ(envelope_correlation(rising, rising, 5, 30, 6, -1.0f), 0.0f);
    EXPECT_EQ(envelope_correlation(rising, rising, 5, 30, 6, 0.4f), 0.4f);
    EXPECT_NEAR(envelope_correlation(rising, rising, 5, 30, 0, -1.0f), 1.0f, 1e-5);
    EXPECT_NEAR(envelope_correlation(rising, rising, 10, 30, 7, -1.0f), 1.0f, 1e-5);  // one period back
    // No variance: 0, not a division by zero.
    EXPECT_EQ(envelope_correlation(constant, constant, 0, 30, 0, -1.0f), 0.0f);
    EXPECT_EQ(envelope_correlation(rising, constant, 0, 30, 0, -1.0f), 0.0f);
    // A value that is not a number leaves the best unchanged.
    std::vector<float> broken = rising;
    broken[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(envelope_correlation(broken, rising, 5, 30, 0, 0.25f), 0.25f);

    // A line starting at 0.1 s (frame 5): only delays 0 to 5 can find the echo, so an echo 6
    // frames late is not found, one 5 frames late is.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(-40.0f, -20.0f);
    std::vector<float> system(100);
    for (auto& v : system) v = level(rng);
    for (std::size_t late : {5u, 6u}) {
        std::vector<float> mic(system.size(), -40.0f);
        for (std::size_t i = late; i < mic.size(); ++i) mic[i] = system[i - late] - 10.0f;
        EXPECT_EQ(is_mic_bleed(mic, system, 0.1, 0.5), late == 5) << late;
    }
}

TEST(EchoRemoval, LevelEnvelope) {
    std::vector<float> samples(640 + 100, 0.0f);
    for (std::size_t i = 0; i < 320; ++i) samples[i] = 0.5f;
    for (std::size_t i = 640; i < samples.size(); ++i) samples[i] = (i % 2) ? 0.1f : -0.1f;
    const auto env = level_envelope(samples);
    ASSERT_EQ(env.size(), 3u);
    EXPECT_NEAR(env[0], 10.0f * std::log10(0.25f), 1e-4);
    EXPECT_NEAR(env[1], -100.0f, 1e-3);
    EXPECT_NEAR(env[2], -20.0f, 1e-3);  // the short last frame over its own 100 samples
    EXPECT_TRUE(level_envelope({}).empty());
}

}  // namespace
}  // namespace sorvik::transcribe
