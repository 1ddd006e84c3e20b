// Ten minutes of generated meeting-like audio through our chunked decoding and through
// whisper.cpp's own command-line program, with the same model, threads and decoding limits, in one
// run. The model has random weights: what is compared is the work around the engine. Both run
// on the processor without flash attention, greedy, with non-speech tokens suppressed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <thread>

#include "transcribe/vad.hpp"
#include "transcribe/whisper.hpp"
#include "winsys/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace tw = sorvik::transcribe::whisper;
constexpr int kThreads = 4;
constexpr double kSeconds = 600.0;

// Sentences of 3 to 7 seconds of modulated noise with 0.4 s pauses, and a longer pause now and then.
const std::vector<float>& audio() {
    static const std::vector<float> samples = [] {
        std::mt19937 rng(11);
        std::normal_distribution<float> voice(0.0f, 0.15f);
        std::uniform_real_distribution<double> length(3.0, 7.0);
        std::vector<float> s(std::size_t(kSeconds * tw::kSampleRate), 0.0f);
        std::size_t at = 0;
        int sentence = 0;
        while (at < s.size()) {
            const auto n = std::size_t(length(rng) * tw::kSampleRate);
            for (std::size_t i = 0; i < n && at + i < s.size(); ++i) {
                s[at + i] = voice(rng) * float(0.6 + 0.4 * std::sin(double(i) / 800.0));
            }
            at += n + std::size_t((++sentence % 6 == 0 ? 1.5 : 0.4) * tw::kSampleRate);
        }
        return s;
    }();
    return samples;
}

// The first `seconds` of the audio as a 16-bit WAV file for the peer.
fs::path wav_file(std::size_t seconds) {
    const fs::path p = fs::temp_directory_path() / ("sorvik-bench-" + std::to_string(seconds) + "s.wav");
    {
        const std::span<const float> s = std::span(audio()).first(seconds * tw::kSampleRate);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
        const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        u32(36 + std::uint32_t(s.size() * 2));
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
        std::fwrite("data", 1, 4, f);
        u32(std::uint32_t(s.size() * 2));
        for (float x : s) u16(std::uint16_t(std::int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f))));
        std::fclose(f);
    }
    return p;
}

void OurChunkedDecoding(benchmark::State& state) {
    sorvik::config::TranscriptionConfig config;
    config.whisper_model = BENCH_MODEL;
    config.use_gpu = false;
    const auto home = fs::temp_directory_path() / "sorvik-bench-home";
    setenv("SORVIK_HOME", home.c_str(), 1);
    auto transcriber = tw::load_model(config, [](std::string_view, float) {});
    if (!transcriber) {
        state.SkipWithError(transcriber.error().full().c_str());
        return;
    }
    auto decoding = tw::make_state(*transcriber);
    const auto seconds = std::size_t(state.range(0));
    const std::span<const float> s = std::span(audio()).first(seconds * tw::kSampleRate);
    std::size_t chunks = 0;
    for (auto _ : state) {
        const auto regions = sorvik::transcribe::vad::speech_segments(s, tw::kSampleRate);
        const auto plan = sorvik::transcribe::vad::plan_chunks(regions, s, tw::kSampleRate, double(seconds), 1.0, 0.25, 28.0);
        chunks = plan.size();
        for (const auto& c : plan) {
            auto r = tw::check_chunk_language(*transcriber, *decoding, s, c.start, c.end, std::string("en"), "", kThreads);
            if (!r) state.SkipWithError(r.error().full().c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["chunks"] = double(chunks);
}

// The whole driver with SORVIK_WHISPER_WORKERS decoders (the argument), the engine choosing the
// threads as it does for users: every physical core.
void OurDriver(benchmark::State& state) {
    sorvik::config::TranscriptionConfig config;
    config.whisper_model = BENCH_MODEL;
    config.use_gpu = false;
    config.threads = 0;
    const auto home = fs::temp_directory_path() / "sorvik-bench-home";
    setenv("SORVIK_HOME", home.c_str(), 1);
    setenv("SORVIK_WHISPER_WORKERS", std::to_string(state.range(0)).c_str(), 1);
    auto transcriber = tw::load_model(config, [](std::string_view, float) {});
    if (!transcriber) {
        state.SkipWithError(transcriber.error().full().c_str());
        return;
    }
    transcriber->vad_model.reset();  // energy detection, as the chunked run above
    for (auto _ : state) {
        auto lines = tw::transcribe_audio(*transcriber, audio(), std::string("en"), "", {});
        if (!lines) state.SkipWithError(lines.error().full().c_str());
        benchmark::DoNotOptimize(lines);
    }
    unsetenv("SORVIK_WHISPER_WORKERS");
}

// whisper-cli on the threads the driver uses in total.
void WhisperCliAllCores(benchmark::State& state) {
    const auto cores = sorvik::winsys::physical_core_count().value_or(std::thread::hardware_concurrency());
    const std::string command = std::string("'") + WHISPER_CLI + "' -m '" BENCH_MODEL "' -f '" + wav_file(std::size_t(kSeconds)).string() +
                                "' -t " + std::to_string(cores) + " -l en -bs 1 -bo 1 -mc 0 -nfa -sns -np > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("whisper-cli failed");
    }
    state.counters["threads"] = double(cores);
}

void WhisperCli(benchmark::State& state) {
    const std::string command = std::string("'") + WHISPER_CLI + "' -m '" BENCH_MODEL "' -f '" + wav_file(std::size_t(state.range(0))).string() +
                                "' -t " + std::to_string(kThreads) + " -l en -bs 1 -bo 1 -mc 0 -nfa -sns -np > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("whisper-cli failed");
    }
}

}  // namespace

// One minute, then the whole ten minutes.
BENCHMARK(OurChunkedDecoding)->Arg(60)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(WhisperCli)->Arg(60)->Arg(600)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// Ten minutes through the whole driver with one and with four decoders, against whisper-cli on
// as many threads.
BENCHMARK(OurDriver)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(WhisperCliAllCores)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
