// Decoding a one-hour AAC file (stereo 44.1 kHz, 96 kbit/s) to 16 kHz mono: in-process with
// FFmpeg's libraries against the ffmpeg program doing the same conversion to raw floats on the
// same file. Wall time and the peak memory of each process (ours keeps the hour of samples,
// 230 MB, in memory; the program streams them to the null device).
#include <benchmark/benchmark.h>

#include "../audio/measure.hpp"
#include "decode/decode.hpp"

namespace {

using namespace sorvik;

std::filesystem::path hour_aac() {
    const auto path = bench::data_dir() / "hour.m4a";
    if (std::filesystem::exists(path)) return path;
    const auto tmp = bench::data_dir() / "hour.tmp.m4a";
    const auto run = bench::run_program({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3600",
                                         "-af", "aformat=channel_layouts=stereo", "-c:a", "aac", "-b:a", "96k", tmp.string()});
    if (!run.ok) return {};
    std::filesystem::rename(tmp, path);
    return path;
}

void report(benchmark::State& state, const bench::ChildRun& run) {
    if (!run.ok) state.SkipWithError("decoding failed");
    state.SetIterationTime(run.wall_secs);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["x_realtime"] = 3600.0 / run.wall_secs;
}

void BM_DecodeHourInProcess(benchmark::State& state) {
    const auto file = hour_aac();
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the input");
    for (auto _ : state) {
        report(state, bench::in_child([&] {
                   decode::DecodeOptions o;
                   o.locate_ffmpeg = [] { return std::optional<std::filesystem::path>(); };  // the built-in path alone
                   auto samples = decode::decode_to_mono(file, 16000, o);
                   return samples && samples->size() > 3590u * 16000u;
               }));
    }
}

void BM_DecodeHourFfmpegProgram(benchmark::State& state) {
    const auto file = hour_aac();
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the input");
    for (auto _ : state) {
        report(state, bench::run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-vn", "-ac", "1",
                                          "-ar", "16000", "-f", "f32le", "-"}));
    }
}

}  // namespace

BENCHMARK(BM_DecodeHourInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DecodeHourFfmpegProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_MAIN();
