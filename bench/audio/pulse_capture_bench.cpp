// CPU cost of recording a meeting's two streams from a real audio server: the microphone (a
// source fed by a player) and the computer's audio (per-application capture of another player,
// or the monitor of the default output), each into its 16 kHz track. A private PulseAudio server
// runs for the benchmark. The CPU time of the capture and writer threads is divided by the seconds
// of audio recorded; the whole process is shown beside it. Skipped without the pulseaudio program.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/pulse/capture.hpp"
#include "audio/pulse/pulse.hpp"
#include "audio/writer.hpp"
#include "cpu_time.hpp"
#include "pulse_server.hpp"

namespace {

using namespace sorvik::audio;

using sorvik::audio::bench::process_cpu_ns;
using sorvik::audio::bench::thread_cpu_ns;

// range(0): seconds recorded; range(1): 1 per-application capture, 0 endpoint loopback.
void BM_PulseMicAndSystemCpu(benchmark::State& state) {
    if (!pulse::testing::have_pulseaudio()) {
        state.SkipWithError("the pulseaudio program is not installed");
        return;
    }
    const auto seconds = std::chrono::seconds(state.range(0));
    const bool per_app = state.range(1) == 1;
    for (auto _ : state) {
        pulse::testing::PulseServer server;
        if (!server.started()) {
            state.SkipWithError("the audio server did not start");
            return;
        }
        server.play(server.tone("voice", 0.3, 60), "micsrc");
        const pid_t player = server.play(server.tone("call", 0.3, 60), "speakers");
        auto backend = pulse::open_backend();
        if (!backend) {
            state.SkipWithError(backend.error().full().c_str());
            return;
        }
        const Instant start = Clock::now();
        auto mic_writer = spawn_writer(server.dir() / "mic.wav", 16000, start);
        auto system_writer = spawn_writer(server.dir() / "system.wav", 16000, start);
        if (!mic_writer || !system_writer) {
            state.SkipWithError("the track writers did not start");
            return;
        }
        auto mic = (*backend)->open_mic(std::nullopt, std::move(mic_writer->sender));
        auto system = per_app ? (*backend)->open_system(
                                    {std::vector<std::uint32_t>{static_cast<std::uint32_t>(player)}, std::nullopt},
                                    std::move(system_writer->sender))
                              : pulse::open_endpoint_loopback(std::nullopt, "", std::move(system_writer->sender));
        if (!mic || !system) {
            state.SkipWithError("a capture stream did not start");
            return;
        }
        const std::initializer_list<std::string_view> threads = {"sorvik-mic", "sorvik-sys-proc", "sorvik-sys-endpoint",
                                                                 "writer-mic", "writer-system"};
        const double threads_before = thread_cpu_ns(threads);
        const double process_before = process_cpu_ns();
        const auto measured = Clock::now();
        std::this_thread::sleep_for(seconds);
        const double audio_secs = std::chrono::duration<double>(Clock::now() - measured).count();
        const double threads_ns = thread_cpu_ns(threads) - threads_before;
        const double process_ns = process_cpu_ns() - process_before;
        (*mic)->stop();
        (*system)->stop();
        mic->reset();
        system->reset();
        auto mic_track = join_writer(std::move(*mic_writer));
        auto system_track = join_writer(std::move(*system_writer));
        state.counters["capture_ms_per_audio_s"] = threads_ns / 1e6 / audio_secs;
        state.counters["capture_pct_of_core"] = threads_ns / 1e9 / audio_secs * 100;
        state.counters["process_pct_of_core"] = process_ns / 1e9 / audio_secs * 100;
        state.counters["mic_track_s"] = mic_track ? static_cast<double>(mic_track->frames) / 16000.0 : 0;
        state.counters["system_track_s"] = system_track ? static_cast<double>(system_track->frames) / 16000.0 : 0;
    }
}
BENCHMARK(BM_PulseMicAndSystemCpu)
    ->ArgNames({"secs", "per_app"})
    ->Args({10, 1})
    ->Args({10, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
