// CPU cost of capturing one 48 kHz stereo microphone into a 16 kHz track: the emulated engine
// delivers 10 ms packets in real time, the microphone thread drains and stamps them and the track
// writer downmixes, resamples and writes. The CPU time of those two threads (from the kernel's
// per-thread scheduler statistics) is divided by the seconds of audio captured; the emulated
// device's own pacing thread is left out, and the whole process is shown beside it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/windows/emulated.hpp"
#include "audio/windows/mic.hpp"
#include "audio/writer.hpp"
#include "cpu_time.hpp"

namespace {

using namespace sorvik::audio;
using namespace sorvik::audio::windows;

using sorvik::audio::bench::process_cpu_ns;
using sorvik::audio::bench::thread_cpu_ns;

void BM_MicCaptureCpu(benchmark::State& state) {
    const auto seconds = std::chrono::seconds(state.range(0));
    const auto dir = std::filesystem::temp_directory_path() / "sorvik-capture-bench";
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        std::filesystem::remove(dir / "mic.wav");
        auto engine = std::make_shared<EmulatedEngine>();
        engine->add_endpoint({.id = "{mic}", .friendly_name = "Bench Mic",
                              .mix_format = extensible_format(true, 48000, 2, 32, 4)});
        engine->set_default(Direction::Capture, Role::Communications, "{mic}");
        auto writer = spawn_writer(dir / "mic.wav", 16000, Clock::now());
        if (!writer) {
            state.SkipWithError(writer.error().full().c_str());
            return;
        }
        auto stream = capture::open_mic(engine, std::nullopt, std::move(writer->sender));
        if (!stream) {
            state.SkipWithError(stream.error().full().c_str());
            return;
        }
        const double threads_before = thread_cpu_ns({"sorvik-mic", "writer-mic"});
        const double process_before = process_cpu_ns();
        const auto started = Clock::now();
        engine->start_pacing(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(seconds);
        engine->stop_pacing();
        const double audio_secs = std::chrono::duration<double>(Clock::now() - started).count();
        const double threads_ns = thread_cpu_ns({"sorvik-mic", "writer-mic"}) - threads_before;
        const double process_ns = process_cpu_ns() - process_before;
        (*stream)->stop();
        stream->reset();
        auto summary = join_writer(std::move(*writer));
        state.counters["capture_ms_per_audio_s"] = threads_ns / 1e6 / audio_secs;
        state.counters["capture_pct_of_core"] = threads_ns / 1e9 / audio_secs * 100;
        state.counters["process_pct_of_core"] = process_ns / 1e9 / audio_secs * 100;
        state.counters["track_s"] = summary ? static_cast<double>(summary->frames) / 16000.0 : 0;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MicCaptureCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
