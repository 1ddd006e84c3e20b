// Echo removal over a whole meeting: both envelopes and a line every 4 s on each track, half of
// the microphone lines echoes of the computer audio. Run with --benchmark_filter=Echo.
#include <random>

#include <benchmark/benchmark.h>

#include "transcribe/echo.hpp"

namespace {

using sorvik::transcribe::EngineSegment;
using sorvik::transcribe::TrackLine;
using sorvik::model::TrackKind;

struct EchoMeeting {
    std::vector<float> mic;
    std::vector<float> system;
    std::vector<TrackLine> lines;
};

EchoMeeting make_meeting(double hours) {
    const auto frames = std::size_t(hours * 3600.0 * 50.0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> level(-60.0f, -10.0f);
    EchoMeeting m;
    m.system.resize(frames);
    for (auto& v : m.system) v = level(rng);
    m.mic.resize(frames, -80.0f);
    const char* words[] = {"budget", "review", "next", "week", "ship", "release", "plan", "team", "numbers", "call"};
    std::uniform_int_distribution<int> pick(0, 9);
    for (double t = 0.0; t + 4.0 < hours * 3600.0; t += 4.0) {
        std::string text;
        for (int w = 0; w < 8; ++w) text += std::string(w ? " " : "") + words[pick(rng)];
        EngineSegment s{.text = text, .words = {}, .speaker = {}, .lang = {}, .confidence = {}, .start = t, .end = t + 3.5};
        m.lines.emplace_back(TrackKind::System, s);
        const bool echo = (std::size_t(t) / 4) % 2 == 0;
        // An echo follows the computer audio 5 frames late; otherwise the user speaks other words.
        const auto f0 = std::size_t(t * 50.0);
        for (std::size_t f = f0; f < f0 + 175 && f < frames; ++f)
            m.mic[f] = echo && f >= 5 ? m.system[f - 5] - 10.0f : level(rng);
        s.text = echo ? text : "something else entirely said by me here now";
        s.start += 0.1;
        s.end += 0.1;
        m.lines.emplace_back(TrackKind::Mic, s);
    }
    return m;
}

void EchoRemovalMeeting(benchmark::State& state) {
    const EchoMeeting m = make_meeting(double(state.range(0)));
    std::size_t removed = 0;
    for (auto _ : state) {
        std::vector<TrackLine> lines = m.lines;
        removed = sorvik::transcribe::remove_echoes(lines, sorvik::transcribe::EchoEnvelopes{m.mic, m.system});
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["lines"] = double(m.lines.size());
    state.counters["removed"] = double(removed);
}
BENCHMARK(EchoRemovalMeeting)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The envelope of ten minutes of 16 kHz audio (made for every track by the transcription).
void EchoLevelEnvelope(benchmark::State& state) {
    std::vector<float> samples(600 * 16000);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& s : samples) s = noise(rng);
    for (auto _ : state) benchmark::DoNotOptimize(sorvik::transcribe::level_envelope(samples).data());
}
BENCHMARK(EchoLevelEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace
