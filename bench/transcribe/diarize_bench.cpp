// Diarization of a one-hour and a three-hour two-track meeting with the generated test speaker
// model: wall time, and the peak of the memory diarization allocates beyond the track's samples
// (counted by the global allocation functions below), which must grow no faster than the length.
// Beside it, the clustering alone of one hour of windows with the full similarity matrix and with
// summed embeddings. The tracks are espeak-ng utterances (two voices per track) repeated with
// pauses; each utterance is one segment with its words spread over it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <new>
#include <random>

#include "speech.hpp"
#include "transcribe/diarize.hpp"
#include "transcribe/fbank.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace tr = sorvik::transcribe;

using sorvik::bench::conversation;
using sorvik::bench::speech_bank;

const tr::Diarizer& diarizer() {
    static const tr::Diarizer d = [] {
        auto loaded = tr::load_diarizer(BENCH_SPEAKER_MODEL);
        if (!loaded) throw std::runtime_error(loaded.error().full());
        return std::move(*loaded);
    }();
    return d;
}

void DiarizeTwoTracks(benchmark::State& state) {
    const double seconds = double(state.range(0)) * 60.0;
    // The test model's similarities lie on a scale of their own; the tests set the same values.
    ::setenv("SORVIK_DIAR_THRESHOLD", "0.5", 1);
    ::setenv("SORVIK_DIAR_PROFILE", "0.9", 1);
    const tr::Diarizer& d = diarizer();
    speech_bank();
    std::size_t extra_peak = 0;
    std::size_t speakers = 0;
    for (auto _ : state) {
        for (int track = 0; track < 2; ++track) {
            state.PauseTiming();
            auto t = track == 0 ? conversation(seconds, 0, 1, 1) : conversation(seconds, 2, 3, 2);
            const std::size_t before = g_live.load();
            g_peak.store(before);
            state.ResumeTiming();
            const auto rows = tr::diarize::diarize(d, t.segments, t.samples, 8, track == 0 ? "L" : "R");
            state.PauseTiming();
            extra_peak = std::max(extra_peak, g_peak.load() - before);
            speakers += rows.size();
            state.ResumeTiming();
        }
    }
    state.counters["diarize_peak_MB"] = double(extra_peak) / 1e6;
    state.counters["track_MB"] = seconds * 16000 * 4 / 1e6;
    state.counters["speakers"] = double(speakers);
}

// One hour of speech gives about 4,800 windows.
std::vector<std::vector<float>> window_embeddings(std::size_t n) {
    std::mt19937 rng(5);
    std::normal_distribution<float> g;
    std::vector<std::vector<float>> e(n, std::vector<float>(157));
    for (auto& v : e)
        for (auto& x : v) x = g(rng);
    std::vector<float> mean;
    return tr::diarize::centre(e, mean);
}

template <std::vector<tr::diarize::Merge> (*Cluster)(std::span<const std::vector<float>>)>
void ClusterWindows(benchmark::State& state) {
    const auto e = window_embeddings(std::size_t(state.range(0)));
    for (auto _ : state) {
        g_peak.store(g_live.load());
        const std::size_t before = g_live.load();
        benchmark::DoNotOptimize(Cluster(e));
        state.counters["peak_MB"] = double(g_peak.load() - before) / 1e6;
    }
}

}  // namespace

BENCHMARK(DiarizeTwoTracks)->Arg(60)->Arg(180)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(ClusterWindows<tr::diarize::cluster_with_matrix>)->Name("ClusterWithMatrix")->Arg(4800)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(ClusterWindows<tr::diarize::cluster_with_sums>)->Name("ClusterWithSums")->Arg(4800)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
