#include "analysis/parallelism.hpp"

#include <gtest/gtest.h>

namespace sorvik::analysis {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

TEST(Parallelism, SettingOrMachineDecidesHowManyTranscriptionsRunAtOnce) {
    struct Case {
        std::uint64_t setting;
        Machine machine;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {20, {16, 64 * kGiB}, 8}, {5, {1, 1 * kGiB}, 5},  {0, {16, 64 * kGiB}, 3}, {0, {16, 32 * kGiB}, 3},
        {0, {8, 16 * kGiB}, 2},   {0, {12, 8 * kGiB}, 1}, {0, {2, 64 * kGiB}, 1},  {0, {4, 8 * kGiB}, 1},
        {0, {0, 0}, 1},           {0, {64, 0}, 1},
    };
    for (const auto& c : cases) {
        config::PipelineConfig pipeline;
        pipeline.parallel_transcriptions = c.setting;
        EXPECT_EQ(parallel_transcriptions(pipeline, c.machine), c.expected)
            << c.setting << " " << c.machine.logical_processors << " " << c.machine.memory_bytes;
    }
}

TEST(Parallelism, LocalEngineOnTheProcessorTranscribesOneAtATime) {
    const Machine big{16, 64 * kGiB};
    config::PipelineConfig automatic;
    config::PipelineConfig fixed;
    fixed.parallel_transcriptions = 2;
    config::TranscriptionConfig local;
    config::TranscriptionConfig no_gpu;
    no_gpu.use_gpu = false;
    config::TranscriptionConfig remote;
    remote.engine = config::TranscriptionEngine::OpenAi;

    EXPECT_EQ(transcription_limit(automatic, local, big, true), 3u);
    EXPECT_EQ(transcription_limit(automatic, local, big, false), 1u);
    EXPECT_EQ(transcription_limit(automatic, no_gpu, big, true), 1u);
    EXPECT_EQ(transcription_limit(automatic, remote, big, false), 3u);
    EXPECT_EQ(transcription_limit(fixed, no_gpu, big, false), 2u);
}

}  // namespace
}  // namespace sorvik::analysis
