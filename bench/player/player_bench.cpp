// Time the output callback takes per device buffer (48 kHz stereo, 32-bit float), at the three
// playback speeds and three buffer sizes. The goal is under 2% of the buffer's duration; the
// "share_of_buffer_pct" counter reports the measured share in percent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "player/renderer.hpp"

namespace {

using namespace sorvik::player;

sorvik::player::Recording speech_like_recording() {
    // Ten minutes of a wandering tone with some noise: the stretcher's search has real work.
    std::vector<std::int16_t> v(16000 * 600);
    std::uint32_t seed = 1;
    double phase = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double f = 150 + 100 * std::sin(static_cast<double>(i) / 16000 * 0.7);
        phase += 2 * M_PI * f / 16000;
        seed = seed * 1664525 + 1013904223;
        const double noise = (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 0.05;
        v[i] = static_cast<std::int16_t>(12000 * (std::sin(phase) + noise));
    }
    return std::make_shared<const std::vector<std::int16_t>>(std::move(v));
}

void BM_OutputBuffer(benchmark::State& state) {
    static const Recording recording = speech_like_recording();
    const auto frames = static_cast<std::size_t>(state.range(0));
    const float speed = static_cast<float>(state.range(1)) / 100.0f;
    auto shared = std::make_shared<PlaybackShared>();
    shared->speed = speed;
    OutputRenderer renderer(shared, recording, 48000, 2, 0);
    {
        std::lock_guard lock(shared->mutex);
        shared->pending_seek = 1.0;
        shared->playing = true;
        ++shared->generation;
        ++shared->seek_count;
    }
    std::vector<float> out(frames * 2);
    const Instant now = Clock::now();
    for (auto _ : state) {
        renderer.render_buffer(std::span<float>(out), 0, 0, now);
        benchmark::DoNotOptimize(out.data());
        // Start again before the end of the recording so every buffer renders sound.
        if (renderer.source_position() > 16000.0 * 500) {
            std::lock_guard lock(shared->mutex);
            shared->pending_seek = 1.0;
        }
    }
    const double buffer_seconds = static_cast<double>(frames) / 48000.0;
    state.counters["buffer_ms"] = buffer_seconds * 1000.0;
    // Seconds per buffer as a percentage of the buffer's duration: seconds / (iterations × duration / 100).
    state.counters["share_of_buffer_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * buffer_seconds / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_OutputBuffer)
    ->ArgNames({"frames", "speed_x100"})
    ->ArgsProduct({{480, 1024, 4096}, {100, 150, 200}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
