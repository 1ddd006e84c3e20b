// Mixing two one-hour 16 kHz tracks (a microphone and a system track) with a sink that only
// counts: times real time and the peak memory of the mixing process, which must stay at a few
// blocks per track rather than whole tracks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "audio/mix.hpp"
#include "audio/writer.hpp"
#include "measure.hpp"

namespace {

using namespace sorvik;

constexpr std::uint32_t kRate = 16000;
constexpr double kHourSecs = 3600.0;

std::filesystem::path hour_track(const std::string& name, double freq) {
    const auto path = bench::data_dir() / name;
    if (std::filesystem::exists(path)) return path;
    const auto tmp = bench::data_dir() / (name + ".tmp");
    auto w = audio::WavWriter::create(tmp, kRate);
    if (!w) return {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(kHourSecs * kRate); ++i) {
        const double x = 0.6 * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kRate);
        if (!w->write_sample(audio::track_sample(static_cast<float>(x)))) return {};
    }
    if (!w->finalize()) return {};
    std::filesystem::rename(tmp, path);
    return path;
}

void BM_MixTwoHourTracks(benchmark::State& state) {
    const auto mic = hour_track("mic-hour.wav", 220.0);
    const auto sys = hour_track("system-hour.wav", 330.0);
    if (mic.empty() || sys.empty()) {
        state.SkipWithError("could not write the input tracks");
        return;
    }
    bench::ChildRun run;
    for (auto _ : state) {
        run = bench::in_child([&] {
            std::uint64_t n = 0;
            auto total = audio::mix_tracks({{"mic", mic}, {"system", sys}}, kRate, [&](std::span<const float> c) -> Status {
                n += c.size();
                return {};
            });
            return total && *total == static_cast<std::uint64_t>(kHourSecs * kRate);
        });
        if (!run.ok) state.SkipWithError("mix failed");
        state.SetIterationTime(run.wall_secs);
    }
    state.counters["x_realtime"] = kHourSecs / run.wall_secs;
    state.counters["peak_MiB"] = run.peak_mib;
}

}  // namespace

BENCHMARK(BM_MixTwoHourTracks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
