// Exporting a one-hour two-track meeting (16 kHz mono tracks): mixed to WAV and mixed to M4A in
// process, against the ffmpeg program doing the same mix and the same AAC encoding of the two
// track files. Wall time and the peak memory of each process.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../audio/measure.hpp"
#include "audio/writer.hpp"
#include "export/audio_export.hpp"

namespace {

using namespace sorvik;
namespace fs = std::filesystem;

// A meeting folder holding an hour of mic.wav and system.wav, made once.
fs::path hour_meeting() {
    const fs::path dir = bench::data_dir() / "export-hour";
    if (fs::exists(dir / "system.wav")) return dir;
    fs::create_directories(dir);
    std::vector<float> s(std::size_t(16000) * 3600);
    for (const auto& [name, hz] : {std::pair{"mic.wav", 440.0}, std::pair{"system.wav", 660.0}}) {
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * float(std::sin(2 * M_PI * hz * double(i) / 16000));
        if (!audio::write_wav_i16(dir / name, s, 16000)) return {};
    }
    return dir;
}

void report(benchmark::State& state, const bench::ChildRun& run) {
    if (!run.ok) state.SkipWithError("export failed");
    state.SetIterationTime(run.wall_secs);
    state.counters["peak_MiB"] = run.peak_mib;
}

void in_process(benchmark::State& state, bool m4a) {
    const fs::path dir = hour_meeting();
    if (dir.empty()) return state.SkipWithError("could not write the tracks");
    meeting::MeetingEntry m;
    m.dir = dir;
    const fs::path out = bench::data_dir() / (m4a ? "export-out.m4a" : "export-out.wav");
    for (auto _ : state) report(state, bench::in_child([&] { return bool(export_::export_meeting_audio(m, m4a, out)); }));
}

void ffmpeg_program(benchmark::State& state, bool m4a) {
    const fs::path dir = hour_meeting();
    if (dir.empty()) return state.SkipWithError("could not write the tracks");
    const fs::path out = bench::data_dir() / (m4a ? "export-ffmpeg.m4a" : "export-ffmpeg.wav");
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-i", (dir / "mic.wav").string(), "-i", (dir / "system.wav").string(),
                                     "-filter_complex", "amix=inputs=2:normalize=0"};
    if (m4a) {
        for (const char* a : {"-ar", "48000", "-ac", "1", "-c:a", "aac", "-b:a", "96k"}) args.emplace_back(a);
    } else {
        for (const char* a : {"-ac", "1", "-c:a", "pcm_s16le"}) args.emplace_back(a);
    }
    args.push_back(out.string());
    for (auto _ : state) report(state, bench::run_program(args));
}

void BM_MixedWavInProcess(benchmark::State& state) { in_process(state, false); }
void BM_MixedWavFfmpegProgram(benchmark::State& state) { ffmpeg_program(state, false); }
void BM_MixedM4aInProcess(benchmark::State& state) { in_process(state, true); }
void BM_MixedM4aFfmpegProgram(benchmark::State& state) { ffmpeg_program(state, true); }

}  // namespace

BENCHMARK(BM_MixedWavInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MixedWavFfmpegProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MixedM4aInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MixedM4aFfmpegProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_MAIN();
