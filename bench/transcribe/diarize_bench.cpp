// Diarization of a one-hour and a three-hour two-track meeting with the generated test speaker
// model: wall time, and the peak of the memory diarization allocates beyond the track's samples
// (counted by the global allocation functions below), which must grow no faster than the length.
// Beside it, the clustering alone of one hour of windows with the full similarity matrix and with
// summed embeddings. The tracks are espeak-ng utterances (two voices per track) repeated with
// pauses; each utterance is one segment with its words spread over it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include <fmt/format.h>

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

namespace fs = std::filesystem;
namespace tr = sorvik::transcribe;

struct Utterance {
    std::vector<float> samples;
    std::string text;
};

// Each voice speaks each line once; the bank is made on first use.
const std::vector<std::vector<Utterance>>& bank() {
    static const std::vector<std::vector<Utterance>> voices = [] {
        const std::vector<std::pair<std::string, std::string>> kinds = {
            {"en-us", "20"}, {"en-us+f4", "90"}, {"en+whisper", "50"}, {"en-gb+m3", "60"}};
        const std::vector<std::string> lines = {
            "The quarterly numbers look better than we expected, and the team has done careful work.",
            "I am not sure the release date holds, because the testing took longer than planned.",
            "Let us agree on the budget first, and then we can talk about hiring for the spring.",
            "We should write down the open questions so that nobody forgets them next week.",
        };
        const fs::path dir = fs::temp_directory_path() / "sorvik-bench-speech";
        fs::create_directories(dir);
        std::vector<std::vector<Utterance>> out;
        for (const auto& [voice, pitch] : kinds) {
            out.emplace_back();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const fs::path wav = dir / fmt::format("{}-{}.wav", voice, i);
                const fs::path raw = dir / fmt::format("{}-{}.raw", voice, i);
                const std::string cmd = fmt::format(
                    "/usr/bin/espeak-ng -v '{}' -p {} -w '{}' '{}' && /usr/bin/sox '{}' -r 16000 -c 1 -e floating-point "
                    "-b 32 -t raw '{}'",
                    voice, pitch, wav.string(), lines[i], wav.string(), raw.string());
                if (std::system(cmd.c_str()) != 0) throw std::runtime_error("espeak-ng and sox are needed");
                std::ifstream in(raw, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                Utterance u;
                u.samples.resize(bytes.size() / sizeof(float));
                std::memcpy(u.samples.data(), bytes.data(), u.samples.size() * sizeof(float));
                u.text = lines[i];
                out.back().push_back(std::move(u));
            }
        }
        return out;
    }();
    return voices;
}

struct Track {
    std::vector<float> samples;
    std::vector<tr::EngineSegment> segments;
};

// Turns of one to three utterances, alternating between the two voices, 0.4 s apart.
Track make_track(double seconds, std::size_t voice_a, std::size_t voice_b, unsigned seed) {
    std::mt19937 rng(seed);
    Track t;
    t.samples.reserve(std::size_t(seconds * 16000));
    const std::size_t gap = 6400;
    std::size_t speaker = voice_a;
    while (double(t.samples.size()) / 16000.0 < seconds) {
        const int turn = 1 + int(rng() % 3);
        for (int k = 0; k < turn; ++k) {
            const auto& u = bank()[speaker][rng() % bank()[speaker].size()];
            tr::EngineSegment s;
            s.text = u.text;
            s.start = double(t.samples.size()) / 16000.0;
            s.end = s.start + double(u.samples.size()) / 16000.0;
            std::size_t words = 1 + std::size_t(std::count(u.text.begin(), u.text.end(), ' '));
            std::size_t at = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::size_t next = std::min(u.text.find(' ', at + 1), u.text.size());
                const double a = s.start + (s.end - s.start) * double(w) / double(words);
                s.words.push_back({u.text.substr(at, next - at), a, a + (s.end - s.start) / double(words) * 0.9});
                at = next;
            }
            t.samples.insert(t.samples.end(), u.samples.begin(), u.samples.end());
            t.samples.resize(t.samples.size() + gap, 0.0f);
            t.segments.push_back(std::move(s));
        }
        speaker = speaker == voice_a ? voice_b : voice_a;
    }
    return t;
}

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
    bank();
    std::size_t extra_peak = 0;
    std::size_t speakers = 0;
    for (auto _ : state) {
        for (int track = 0; track < 2; ++track) {
            state.PauseTiming();
            Track t = track == 0 ? make_track(seconds, 0, 1, 1) : make_track(seconds, 2, 3, 2);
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
