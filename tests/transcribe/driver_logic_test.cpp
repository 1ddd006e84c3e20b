// The local driver's decisions on tables: threads and workers, which chunks are decoded, a
// decoder's language belief, the dominant language and the time-left label.
#include "transcribe/detail/driver_logic.hpp"

#include <gtest/gtest.h>

namespace sorvik::transcribe::whisper::detail {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

TEST(DriverLogic, WorkerVariable) {
    const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>>> cases = {
        {"0", 0}, {"+3", 3}, {"3 ", std::nullopt}, {"-3", std::nullopt}, {"3a", std::nullopt}, {"+", std::nullopt},
        {"", std::nullopt}, {std::nullopt, std::nullopt}, {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_worker_count(text), want) << (text ? *text : "unset");
}

TEST(DriverLogic, ThreadsAndWorkers) {
    struct Case {
        std::uint64_t setting;
        bool gpu;
        MachineFacts machine;
        std::optional<std::uint64_t> wanted;
        ThreadPlan want;
    };
    const std::vector<Case> cases = {
        {0, false, {32, 16, 64 * kGiB}, std::nullopt, {16, 2}},   // one worker per 8 physical cores
        {0, false, {8, 4, 64 * kGiB}, std::nullopt, {4, 1}},      // fewer than 8 cores: one worker
        {0, false, {8, 4, 64 * kGiB}, 0, {4, 1}},                 // 0 means one
        {0, false, {8, 4, 64 * kGiB}, 3, {4, 3}},
        {0, false, {8, 4, 5 * kGiB}, 100, {4, 4}},                // capped by free memory
        {0, false, {8, 2, 5 * kGiB}, 100, {4, 4}},                // threads never below workers
        {0, false, {8, 4, kGiB}, 100, {4, 1}},                    // cap at least 1
        {0, false, {8, 4, 0}, 100, {4, 3}},                       // unreadable memory: cap 3
        {0, false, {0, std::nullopt, 64 * kGiB}, std::nullopt, {4, 1}},  // nothing known: 4 logical
        {0, true, {32, 16, 64 * kGiB}, 4, {8, 1}},                // GPU: at most 8 threads, one worker
        {6, true, {32, 16, 64 * kGiB}, 4, {6, 1}},                // the setting wins
        {6, false, {32, 16, 64 * kGiB}, 4, {6, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan_threads(c.setting, c.gpu, c.machine, c.wanted), c.want)
            << c.setting << " " << c.gpu << " " << c.machine.logical << " " << c.machine.available_bytes;
}

TEST(DriverLogic, OnlyChunksOverATenthOfASecondAreDecoded) {
    EXPECT_FALSE(is_decoded_chunk({1.0, 1.1}, 16000 * 10));       // exactly 1,600 samples
    EXPECT_TRUE(is_decoded_chunk({1.0, 1.1000625}, 16000 * 10));  // one more
    EXPECT_FALSE(is_decoded_chunk({9.95, 12.0}, 16000 * 10));     // the track ends first
    EXPECT_TRUE(is_decoded_chunk({-1.0, 0.2}, 16000 * 10));       // negative times count as 0
    EXPECT_EQ(chunk_samples(std::vector<float>(100), 0.001, 1.0).size(), 84U);
    EXPECT_EQ(chunk_samples(std::vector<float>(100), 2.0, 1.0).size(), 0U);
}

TEST(DriverLogic, LanguageBeliefOfADecoder) {
    using Winner = std::optional<std::pair<std::string, float>>;
    {
        std::optional<std::string> current;
        std::map<std::string, double> seconds;
        carry_language(current, seconds, Winner{{"de", 0.45f}}, 5.0);
        EXPECT_EQ(current, "de");  // nothing heard yet: 0.4 is enough
        EXPECT_TRUE(seconds.empty());
    }
    {
        std::optional<std::string> current;
        std::map<std::string, double> seconds;
        carry_language(current, seconds, Winner{{"de", 0.35f}}, 5.0);
        EXPECT_EQ(current, std::nullopt);
        carry_language(current, seconds, std::nullopt, 5.0);
        EXPECT_EQ(current, std::nullopt);
    }
    for (const auto& [p, want] : std::vector<std::pair<float, std::string>>{{0.9f, "de"}, {0.7f, "en"}}) {
        std::optional<std::string> current = "en";
        std::map<std::string, double> seconds{{"en", 30.0}};
        carry_language(current, seconds, Winner{{"de", p}}, 10.0);
        EXPECT_EQ(current, want) << p;
        EXPECT_DOUBLE_EQ(seconds["de"], 10.0);
    }
    {
        // A sure but small share does not win against what was heard most.
        std::optional<std::string> current = "en";
        std::map<std::string, double> seconds{{"en", 100.0}};
        carry_language(current, seconds, Winner{{"de", 0.95f}}, 10.0);
        EXPECT_EQ(current, "en");
    }
}

TEST(DriverLogic, SoftmaxAndDominantLanguage) {
    auto p = language_softmax(std::vector<float>{1000.0f, 1000.0f, -1e30f});
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ((*p)[0], 0.5f);
    EXPECT_FLOAT_EQ((*p)[2], 0.0f);
    EXPECT_FALSE(language_softmax({}));

    const std::vector<TimedLanguage> windows = {
        {"en", 0, 10}, {std::nullopt, 10, 100}, {"de", 100, 108}, {"de", 110, 113}};
    EXPECT_EQ(dominant_language(windows), "de");
    EXPECT_EQ(dominant_language(std::vector<TimedLanguage>{{std::nullopt, 0, 5}}), std::nullopt);
}

TEST(DriverLogic, TimeLeftLabel) {
    EXPECT_EQ(eta_label(19s, 3, 12), "Transcribing");
    EXPECT_EQ(eta_label(30s, 3, 12), "Transcribing (about 2 min left)");  // 90 s, 1.5 rounds up
    EXPECT_EQ(eta_label(30s, 10, 12), "Transcribing (less than a minute left)");
    EXPECT_EQ(eta_label(30s, 0, 12), "Transcribing");
    EXPECT_EQ(eta_label(30s, 12, 12), "Transcribing");
    EXPECT_EQ(eta_label(600s, 1, 12), "Transcribing (about 110 min left)");
    // A minute of pause since the start does not count; more pause than time gives 0.
    EXPECT_EQ(active_elapsed(90s, 61000, 1000), 30s);
    EXPECT_EQ(active_elapsed(10s, 61000, 1000), 0s);
    EXPECT_EQ(active_elapsed(10s, 0, 5000), 10s);
}

}  // namespace
}  // namespace sorvik::transcribe::whisper::detail
