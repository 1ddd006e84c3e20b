// The streaming resampler against the same filter computed afresh for every tap (the plain
// form), libsoxr (HQ) and libsamplerate (SINC_MEDIUM), on the same input: 48 kHz to 16 kHz in
// 10 ms chunks on one core. Each benchmark reports how many times faster than real time it runs
// and two quality figures: the residual of a 1 kHz sine after removing the best-fitting 1 kHz
// sinusoid (noise and distortion, relative to the tone), and what is left of a 10 kHz tone, which
// lies above the output's Nyquist frequency and must be filtered out.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/resample.hpp"

namespace {

using namespace sorvik::audio;

// Each resampler is wrapped as a Peer whose two callbacks write to one output vector, and a
// factory builds a new Peer for every pass, so no filter state carries over. run_bench times whole
// passes of run_peer, which feeds a tone in chunks and then drains the tail, so building the
// resampler is timed too. The quality figures come from two further passes after the timed loop.
// Chunks must arrive in order and finish must come last, since the adapters keep history between
// calls.
constexpr std::uint32_t kIn = 48000;
constexpr std::uint32_t kOut = 16000;
constexpr std::size_t kChunk = 480;  // 10 ms

std::vector<float> tone(double freq, double seconds, double amp = 0.5) {
    std::vector<float> v(static_cast<std::size_t>(seconds * kIn));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / kIn));
    return v;
}

// A resampler as one streaming call per chunk plus an end.
struct Peer {
    // Has to append, because run_peer hands the same vector to each call.
    std::function<void(std::span<const float>, std::vector<float>&)> process;
    std::function<void(std::vector<float>&)> finish;
};

std::vector<float> run_peer(const std::function<Peer()>& make, const std::vector<float>& input) {
    Peer p = make();
    std::vector<float> out;
    // The 3 is kIn / kOut, so it must follow those rates: ten seconds are 480,000 samples in and
    // about 160,000 out.
    out.reserve(input.size() / 3 + 1024);
    for (std::size_t i = 0; i < input.size(); i += kChunk) {
        p.process(std::span(input).subspan(i, std::min(kChunk, input.size() - i)), out);
    }
    p.finish(out);
    return out;
}

// Without the floor a ratio of zero would give minus infinity; with it the result stops at -400
// dB.
double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-20)); }

// RMS of what is left after the best least-squares fit of a sinusoid at `freq`, relative to the
// fitted tone, over the middle of the output (edges excluded).
double sine_error_db(const std::vector<float>& out, double freq) {
    const std::size_t lo = out.size() / 8, hi = out.size() - out.size() / 8;
    // Sums for the normal equations of a * sin + b * cos. Fitting both terms absorbs the
    // resampler's gain and delay, so neither counts as error.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t k = lo; k < hi; ++k) {
        const double s = std::sin(2 * std::numbers::pi * freq * k / kOut), c = std::cos(2 * std::numbers::pi * freq * k / kOut);
        ss += s * s, cc += c * c, sc += s * c, ys += out[k] * s, yc += out[k] * c;
    }
    // Cramer's rule. Two seconds of output leave about 24,000 samples, or 1,500 periods of 16, so
    // ss and cc are each near 12,000, sc is near 0 and det stays far from zero.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double err = 0, sig = 0;
    for (std::size_t k = lo; k < hi; ++k) {
        const double fit = a * std::sin(2 * std::numbers::pi * freq * k / kOut) + b * std::cos(2 * std::numbers::pi * freq * k / kOut);
        err += (out[k] - fit) * (out[k] - fit);
        sig += fit * fit;
    }
    return db(std::sqrt(err / sig));
}

// Dividing by the sample count lets a 48 kHz input be compared with a 16 kHz output of a third the
// length.
double rms_middle(const std::vector<float>& v) {
    const std::size_t lo = v.size() / 8, hi = v.size() - v.size() / 8;
    double s = 0;
    for (std::size_t i = lo; i < hi; ++i) s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(hi - lo));
}

void run_bench(benchmark::State& state, const std::function<Peer()>& make) {
    const auto speech_like = tone(1000.0, 10.0);
    for (auto _ : state) {
        auto out = run_peer(make, speech_like);
        benchmark::DoNotOptimize(out.data());
    }
    const double audio_secs = 10.0 * static_cast<double>(state.iterations());
    // kIsRate divides by the elapsed time: 5 passes in 0.1 s are 50 s of audio, so 500 times real
    // time.
    state.counters["x_realtime"] = benchmark::Counter(audio_secs, benchmark::Counter::kIsRate);
    state.counters["sine_err_dB"] = sine_error_db(run_peer(make, tone(1000.0, 2.0)), 1000.0);
    const auto alias_in = tone(10000.0, 2.0);
    // Unfiltered, 10 kHz would fold to 16 - 10 = 6 kHz in the output, so any energy found there is
    // leakage.
    state.counters["alias_dB"] = db(rms_middle(run_peer(make, alias_in)) / rms_middle(alias_in));
}

Peer ours() {
    // Both callbacks must work on one state, and std::function needs copyable captures, hence the
    // shared pointer.
    auto r = std::make_shared<StreamResampler>(*stream_resampler_new(kIn, kOut));
    return {[r](std::span<const float> in, std::vector<float>& out) { stream_resampler_process(*r, in, out); },
            [r](std::vector<float>& out) { stream_resampler_flush(*r, out); }};
}

// The same filter with every weight computed anew for every tap, as the plain form does.
Peer plain() {
    struct State {
        std::vector<float> history = std::vector<float>(32, 0.0f);
        // Index of the next output's centre in history. It starts just past the 32 zeros, on the
        // first input sample.
        double pos = 32.0;
        double step = static_cast<double>(kIn) / kOut;
        double cutoff = 0.94 * kOut / kIn;
        // 32 / 0.3133 = 102.1, rounded up to 103 input samples on each side of the centre.
        std::size_t half = static_cast<std::size_t>(std::ceil(32.0 / (0.94 * kOut / kIn)));
    };
    auto s = std::make_shared<State>();
    auto process = [s](std::span<const float> in, std::vector<float>& out) {
        s->history.insert(s->history.end(), in.begin(), in.end());
        // An output waits until the right half of its window has arrived. The first chunk makes
        // 512 samples, so centres 32, 35 and so on to 407 are computed and 410 has to wait.
        while (static_cast<double>(s->history.size()) > s->pos + s->half) {
            out.push_back(stream_resampler_direct_output(s->history, s->pos, s->cutoff, s->half));
            s->pos += s->step;
        }
        const auto d = static_cast<std::size_t>(std::max(0.0, std::floor(s->pos)));
        if (d > s->half + 1) {
            // Keeps half + 1 samples before the next centre. With pos at 410, 306 samples go and
            // pos becomes 104; both must move by the same amount or later windows would be
            // misplaced.
            const std::size_t drop = d - (s->half + 1);
            s->history.erase(s->history.begin(), s->history.begin() + static_cast<std::ptrdiff_t>(drop));
            s->pos -= static_cast<double>(drop);
        }
    };
    auto finish = [s](std::vector<float>& out) {
        const std::size_t end = s->history.size();
        // Zeros complete the windows of the last centres. The loop stops at the old end, so no
        // output is centred on the padding.
        s->history.resize(end + s->half + 1, 0.0f);
        for (; s->pos < static_cast<double>(end); s->pos += s->step) {
            out.push_back(stream_resampler_direct_output(s->history, s->pos, s->cutoff, s->half));
        }
    };
    return {process, finish};
}

Peer soxr_hq() {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    std::shared_ptr<soxr> s(soxr_create(kIn, kOut, 1, &err, &io, &q, &rt), soxr_delete);
    auto push = [s](const float* in, std::size_t n, std::vector<float>& out) {
        float buf[4096];
        std::size_t done_in = 0, done_out = 0;
        for (;;) {
            soxr_process(s.get(), in, n, &done_in, buf, 4096, &done_out);
            out.insert(out.end(), buf, buf + done_out);
            in = in ? in + done_in : nullptr;
            n -= done_in;
            // A full buffer may mean that more output is waiting, so the loop ends only on a
            // partly filled one with all input consumed.
            if (done_out < 4096 && (n == 0)) break;
        }
    };
    // A null input pointer tells soxr that the input has ended, which releases its delayed tail.
    return {[push](std::span<const float> in, std::vector<float>& out) { push(in.data(), in.size(), out); },
            [push](std::vector<float>& out) { push(nullptr, 0, out); }};
}

Peer samplerate_medium() {
    int err = 0;
    std::shared_ptr<SRC_STATE> s(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err), src_delete);
    auto push = [s](std::span<const float> in, bool end, std::vector<float>& out) {
        float buf[4096];
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = static_cast<long>(in.size());
        // Output over input, 1/3 here; the step in plain() is the inverse, 3.
        d.src_ratio = static_cast<double>(kOut) / kIn;
        d.end_of_input = end ? 1 : 0;
        for (;;) {
            d.data_out = buf;
            d.output_frames = 4096;
            src_process(s.get(), &d);
            out.insert(out.end(), buf, buf + d.output_frames_gen);
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
            // At the end of input the tail may need several calls, so draining goes on until one
            // yields nothing. Before that, using up the chunk is enough.
            if (d.input_frames == 0 && d.output_frames_gen == 0) break;
            if (!end && d.input_frames == 0) break;
        }
    };
    return {[push](std::span<const float> in, std::vector<float>& out) { push(in, false, out); },
            [push](std::vector<float>& out) { push({}, true, out); }};
}

void BM_StreamResampler_Cached(benchmark::State& s) { run_bench(s, ours); }
void BM_StreamResampler_Plain(benchmark::State& s) { run_bench(s, plain); }
void BM_Soxr_HQ(benchmark::State& s) { run_bench(s, soxr_hq); }
void BM_Samplerate_SincMedium(benchmark::State& s) { run_bench(s, samplerate_medium); }

void BM_SincResampler(benchmark::State& s) {
    run_bench(s, [] {
        auto r = std::make_shared<SincResampler>(sinc_resampler_new(kIn, kOut));
        // Finishing moves the resampler out of the shared pointer's object, so this Peer cannot be
        // used afterwards.
        return Peer{[r](std::span<const float> in, std::vector<float>& out) { sinc_resampler_process(*r, in, out); },
                    [r](std::vector<float>& out) { sinc_resampler_finish(std::move(*r), out); }};
    });
}

}  // namespace

BENCHMARK(BM_StreamResampler_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass only, so its speed figure rests on a single run over ten seconds of audio.
BENCHMARK(BM_StreamResampler_Plain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Soxr_HQ)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Samplerate_SincMedium)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SincResampler)->Unit(benchmark::kMillisecond)->UseRealTime();
