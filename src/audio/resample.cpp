#include "audio/resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace sorvik::audio {

namespace {

constexpr std::size_t kHistoryLead = 32;
// Weight tables above this many doubles are not kept (a ratio with thousands of phases).
constexpr std::size_t kMaxCachedWeights = 4 * 1024 * 1024;

double stream_weight(double x, double cutoff, std::size_t half) {
    const double h = static_cast<double>(half);
    if (std::abs(x) >= h) return 0.0;
    const double s = std::abs(x) < 1e-12 ? cutoff : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
    const double z = (x + h) / (2.0 * h);
    const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * z) + 0.08 * std::cos(4.0 * std::numbers::pi * z);
    return w * s;
}

// Four independent sums let the compiler keep several multiply-adds in flight (and use vector
// registers); the order differs from one running sum only by double rounding.
double dot(const float* h, const double* w, std::size_t n) {
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a0 += static_cast<double>(h[i]) * w[i];
        a1 += static_cast<double>(h[i + 1]) * w[i + 1];
        a2 += static_cast<double>(h[i + 2]) * w[i + 2];
        a3 += static_cast<double>(h[i + 3]) * w[i + 3];
    }
    for (; i < n; ++i) a0 += static_cast<double>(h[i]) * w[i];
    return (a0 + a1) + (a2 + a3);
}

void fill_phase_weights(double frac, double cutoff, std::size_t half, double* out) {
    for (std::size_t t = 0; t < 2 * half; ++t) {
        const double x = (static_cast<double>(t) - static_cast<double>(half) + 1.0) - frac;
        out[t] = stream_weight(x, cutoff, half);
    }
}

// The output at index + phase / up: taps index - H + 1 .. index + H that lie inside history.
float stream_output(const StreamResampler& r, std::vector<double>& scratch) {
    const std::size_t taps = 2 * r.half;
    const double* w = nullptr;
    if (!r.weights.empty()) {
        w = r.weights.data() + r.phase * taps;
    } else {
        scratch.resize(taps);
        fill_phase_weights(static_cast<double>(r.phase) / static_cast<double>(r.up), r.cutoff, r.half, scratch.data());
        w = scratch.data();
    }
    // First tap's absolute index, as signed: it can lie before the history's start.
    const std::int64_t first = static_cast<std::int64_t>(r.index) - static_cast<std::int64_t>(r.half) + 1;
    const std::int64_t len = static_cast<std::int64_t>(r.history.size());
    const std::int64_t lo = std::max<std::int64_t>(0, -first);
    const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(taps), len - first);
    if (hi <= lo) return 0.0f;
    const double sum = dot(r.history.data() + first + lo, w + lo, static_cast<std::size_t>(hi - lo));
    double wsum = 0;
    if (lo == 0 && hi == static_cast<std::int64_t>(taps) && !r.weight_sums.empty()) {
        wsum = r.weight_sums[r.phase];
    } else {
        for (std::int64_t t = lo; t < hi; ++t) wsum += w[t];
    }
    return std::abs(wsum) > 1e-9 ? static_cast<float>(sum / wsum) : 0.0f;
}

void advance(StreamResampler& r) {
    r.phase += r.down;
    r.index += r.phase / r.up;
    r.phase %= r.up;
}

void reset_stream(StreamResampler& r) {
    r.history.assign(kHistoryLead, 0.0f);
    r.index = kHistoryLead;
    r.phase = 0;
}

}  // namespace

bool sample_rate_ok(std::uint32_t rate) { return rate > 0 && rate <= kMaxSampleRate; }

Result<StreamResampler> stream_resampler_new(std::uint32_t in_rate, std::uint32_t out_rate) {
    if (!sample_rate_ok(in_rate) || !sample_rate_ok(out_rate)) {
        return fail_fmt("unsupported sample rate for resampling: {} Hz to {} Hz", in_rate, out_rate);
    }
    StreamResampler r;
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    r.step = static_cast<double>(in_rate) / static_cast<double>(out_rate);
    r.cutoff = 0.94 * std::min(1.0, static_cast<double>(out_rate) / static_cast<double>(in_rate));
    r.half = static_cast<std::size_t>(std::ceil(32.0 / r.cutoff));
    const std::uint64_t g = std::gcd(in_rate, out_rate);
    r.up = out_rate / g;
    r.down = in_rate / g;
    reset_stream(r);
    if (in_rate != out_rate && r.up * 2 * r.half <= kMaxCachedWeights) {
        const std::size_t taps = 2 * r.half;
        r.weights.resize(r.up * taps);
        r.weight_sums.resize(r.up);
        for (std::uint64_t p = 0; p < r.up; ++p) {
            double* w = r.weights.data() + p * taps;
            fill_phase_weights(static_cast<double>(p) / static_cast<double>(r.up), r.cutoff, r.half, w);
            r.weight_sums[p] = std::accumulate(w, w + taps, 0.0);
        }
    }
    return r;
}

void stream_resampler_process(StreamResampler& r, std::span<const float> input, std::vector<float>& output) {
    if (r.in_rate == r.out_rate) {
        output.insert(output.end(), input.begin(), input.end());
        return;
    }
    r.history.insert(r.history.end(), input.begin(), input.end());
    std::vector<double> scratch;
    // An output needs all H samples to its right: index + phase/up + H < length.
    while (r.index + r.half + 1 <= r.history.size()) {
        output.push_back(stream_output(r, scratch));
        advance(r);
    }
    if (r.index > r.half + 1) {
        const std::size_t drop = r.index - (r.half + 1);
        r.history.erase(r.history.begin(), r.history.begin() + static_cast<std::ptrdiff_t>(drop));
        r.index -= drop;
    }
}

void stream_resampler_flush(StreamResampler& r, std::vector<float>& output) {
    if (r.in_rate == r.out_rate) return;
    const std::size_t end = r.history.size();
    r.history.resize(end + r.half + 1, 0.0f);
    std::vector<double> scratch;
    while (r.index < end) {
        output.push_back(stream_output(r, scratch));
        advance(r);
    }
    reset_stream(r);
}

float stream_resampler_direct_output(std::span<const float> history, double position, double cutoff, std::size_t half) {
    const auto b = static_cast<std::int64_t>(std::floor(position));
    const auto h = static_cast<std::int64_t>(half);
    double sum = 0, wsum = 0;
    for (std::int64_t j = b - h + 1; j <= b + h; ++j) {
        if (j < 0 || j >= static_cast<std::int64_t>(history.size())) continue;
        const double x = static_cast<double>(j - b) + (static_cast<double>(b) - position);
        const double w = stream_weight(x, cutoff, half);
        sum += static_cast<double>(history[static_cast<std::size_t>(j)]) * w;
        wsum += w;
    }
    return std::abs(wsum) > 1e-9 ? static_cast<float>(sum / wsum) : 0.0f;
}

// ---- Polyphase resampler --------------------------------------------------------------------

namespace {

constexpr std::uint32_t kMaxPhases = 1024;
constexpr double kKaiserBeta = 8.6;

double bessel_i0(double z) {
    const double q = z * z / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 59; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

float sample_at(const SincResampler& r, std::int64_t a) {
    if (a < static_cast<std::int64_t>(r.base)) return 0.0f;
    const auto i = static_cast<std::uint64_t>(a) - r.base;
    return i < r.history.size() ? r.history[i] : 0.0f;
}

// The coefficients for one phase: a table row, or (too many phases for rows of their own) the
// interpolation of two neighbouring rows written into `scratch`.
const float* coefficients(const SincResampler& r, std::uint64_t phase, float* scratch) {
    const std::size_t taps = 2 * r.half;
    if (r.exact) return r.table.data() + phase * taps;
    const double t = static_cast<double>(phase) / static_cast<double>(r.up) * static_cast<double>(r.phases);
    const std::size_t row = std::min(r.phases - 1, static_cast<std::size_t>(std::floor(t)));
    const float f = static_cast<float>(t - static_cast<double>(row));
    const float* c0 = r.table.data() + row * taps;
    const float* c1 = c0 + taps;
    for (std::size_t n = 0; n < taps; ++n) scratch[n] = c0[n] + (c1[n] - c0[n]) * f;
    return scratch;
}

// Eight outputs at a time, by lanes that share their coefficients: lane j holds the outputs
// k0 + j * L + q (0 <= q < L), L being a whole number of phase periods (a multiple of `up`), so at
// every q all lanes use the same row and one vector multiply and one add per tap serve eight outputs.
// The lanes read a copy of the input laid out lane by lane (row m holds the eight lanes' m-th
// sample). Each lane still multiplies and then adds tap by tap in 32-bit floats, so every output is
// the same to the bit as the single tap-order sum (the file is built without multiply-add fusion).
constexpr std::size_t kLanes = 8;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
// Outputs per lane aimed at: enough that the lane-by-lane copy of the input costs little per output.
constexpr std::uint64_t kLaneOutputs = 256;

struct LaneBlock {
    std::uint64_t per_lane = 0;  // L
    std::uint64_t lane_step = 0;  // input samples between the lanes' starts: L * down / up
};

// The largest block of eight lanes that fits into `outputs` producible outputs; empty when not
// even one period per lane does.
LaneBlock lane_block(const SincResampler& r, std::uint64_t outputs) {
    const std::uint64_t periods = std::min<std::uint64_t>(std::max<std::uint64_t>(kLaneOutputs / r.up, 1),
                                                          outputs / (kLanes * r.up));
    return periods == 0 ? LaneBlock{} : LaneBlock{periods * r.up, periods * r.down};
}

// Four outputs of every lane at once: four independent sums keep the vector units busy instead
// of waiting on one chain of additions. `rows[i]` is where output i's taps start.
__attribute__((target_clones("avx2", "default")))
void lane_sums(const std::array<const Lanes*, 4>& rows, const std::array<const float*, 4>& c, std::size_t taps,
               std::array<Lanes, 4>& acc) {
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    const Lanes *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
    const float *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
    for (std::size_t n = 0; n < taps; ++n) {
        a0 = a0 + c0[n] * r0[n];
        a1 = a1 + c1[n] * r1[n];
        a2 = a2 + c2[n] * r2[n];
        a3 = a3 + c3[n] * r3[n];
    }
    acc = {a0, a1, a2, a3};
}

// Produces kLanes * block.per_lane outputs from r.produced on, all of whose taps lie in history.
void produce_lanes(SincResampler& r, const LaneBlock& block, std::vector<Lanes>& rows, std::vector<float>& scratch,
                   std::vector<float>& output) {
    const std::size_t taps = 2 * r.half;
    const std::uint64_t k0 = r.produced;
    const std::uint64_t idx0 = k0 * r.down / r.up;
    const std::uint64_t last = (k0 + block.per_lane - 1) * r.down / r.up;
    const std::size_t span = static_cast<std::size_t>(last - idx0) + taps;
    const float* first = r.history.data() + (idx0 - r.half + 1 - r.base);
    rows.resize(span);
    for (std::size_t m = 0; m < span; ++m)
        for (std::size_t j = 0; j < kLanes; ++j) rows[m][j] = first[j * block.lane_step + m];
    const std::size_t at = output.size();
    output.resize(at + kLanes * block.per_lane);
    float* out = output.data() + at;
    for (std::uint64_t q = 0; q < block.per_lane; q += 4) {
        // The last group of a lane repeats its final output where fewer than four are left.
        std::array<const Lanes*, 4> starts{};
        std::array<const float*, 4> c{};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint64_t p = (k0 + std::min(q + i, block.per_lane - 1)) * r.down;
            starts[i] = rows.data() + (p / r.up - idx0);
            c[i] = coefficients(r, p % r.up, scratch.data() + i * taps);
        }
        std::array<Lanes, 4> acc;
        lane_sums(starts, c, taps, acc);
        for (std::size_t i = 0; i < 4 && q + i < block.per_lane; ++i)
            for (std::size_t j = 0; j < kLanes; ++j) out[j * block.per_lane + q + i] = acc[i][j];
    }
    r.produced += kLanes * block.per_lane;
}

// Up to kLanes consecutive outputs below `end`, each its own tap-order sum (independent sums, so
// they overlap in the processor); taps that reach before the first sample still kept count as 0.
void produce_singles(SincResampler& r, std::uint64_t end, std::vector<float>& scratch, std::vector<float>& output) {
    const std::size_t taps = 2 * r.half;
    const std::size_t n_out = static_cast<std::size_t>(std::min<std::uint64_t>(kLanes, end - r.produced));
    std::array<float, kLanes> acc{};
    std::array<const float*, kLanes> c{}, s{};
    std::array<std::int64_t, kLanes> first{};
    bool edge = false;
    for (std::size_t j = 0; j < n_out; ++j) {
        const std::uint64_t p = (r.produced + j) * r.down;
        c[j] = coefficients(r, p % r.up, scratch.data() + j * taps);
        first[j] = static_cast<std::int64_t>(p / r.up) - static_cast<std::int64_t>(r.half) + 1;
        const std::int64_t from = first[j] - static_cast<std::int64_t>(r.base);
        if (from < 0 || static_cast<std::uint64_t>(from) + taps > r.history.size()) edge = true;
        else s[j] = r.history.data() + from;
    }
    if (edge) {
        for (std::size_t j = 0; j < n_out; ++j)
            for (std::size_t n = 0; n < taps; ++n) acc[j] += c[j][n] * sample_at(r, first[j] + static_cast<std::int64_t>(n));
    } else if (n_out == kLanes) {
        // Named sums, so they stay in registers.
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
        const float *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3], *c4 = c[4], *c5 = c[5], *c6 = c[6], *c7 = c[7];
        const float *s0 = s[0], *s1 = s[1], *s2 = s[2], *s3 = s[3], *s4 = s[4], *s5 = s[5], *s6 = s[6], *s7 = s[7];
        for (std::size_t n = 0; n < taps; ++n) {
            a0 += c0[n] * s0[n];
            a1 += c1[n] * s1[n];
            a2 += c2[n] * s2[n];
            a3 += c3[n] * s3[n];
            a4 += c4[n] * s4[n];
            a5 += c5[n] * s5[n];
            a6 += c6[n] * s6[n];
            a7 += c7[n] * s7[n];
        }
        acc = {a0, a1, a2, a3, a4, a5, a6, a7};
    } else {
        for (std::size_t n = 0; n < taps; ++n)
            for (std::size_t j = 0; j < n_out; ++j) acc[j] += c[j][n] * s[j][n];
    }
    output.insert(output.end(), acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(n_out));
    r.produced += n_out;
}

void produce(SincResampler& r, std::uint64_t available, std::vector<float>& output) {
    const std::size_t taps = 2 * r.half;
    std::vector<float> scratch(r.exact ? 0 : kLanes * taps);
    std::vector<Lanes> rows;
    // Outputs whose taps are all present: k * down / up + half < available.
    const std::uint64_t end = available > r.half ? ((available - r.half) * r.up + r.down - 1) / r.down : 0;
    while (r.produced < end) {
        const std::uint64_t idx = r.produced * r.down / r.up;
        // Lanes need every tap inside history: none before its start.
        if (idx + 1 >= r.half + r.base) {
            if (const LaneBlock block = lane_block(r, end - r.produced); block.per_lane > 0) {
                produce_lanes(r, block, rows, scratch, output);
                continue;
            }
        }
        produce_singles(r, end, scratch, output);
    }
    const std::uint64_t idx = r.produced * r.down / r.up;
    const std::uint64_t first_needed = idx >= r.half ? idx - r.half : 0;
    if (first_needed > r.base) {
        const std::uint64_t drop = std::min<std::uint64_t>(first_needed - r.base, r.history.size());
        r.history.erase(r.history.begin(), r.history.begin() + static_cast<std::ptrdiff_t>(drop));
        r.base += drop;
    }
}

}  // namespace

SincResampler sinc_resampler_new(std::uint32_t in_rate, std::uint32_t out_rate) {
    SincResampler r;
    r.in_rate = in_rate;
    const std::uint32_t g = std::gcd(in_rate, out_rate);
    r.up = out_rate / g;
    r.down = in_rate / g;
    const double ratio = std::min(1.0, static_cast<double>(out_rate) / static_cast<double>(in_rate));
    const double cutoff = ratio < 1.0 ? 0.92 * ratio : 0.97;
    r.half = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(24.0 / cutoff)));
    r.phases = std::min(r.up, kMaxPhases);
    r.exact = r.up <= kMaxPhases;
    r.passthrough = r.up == r.down;
    if (r.passthrough) return r;
    const std::size_t taps = 2 * r.half;
    r.table.resize((r.phases + 1) * taps);
    const double i0_beta = bessel_i0(kKaiserBeta);
    std::vector<double> row(taps);
    for (std::size_t i = 0; i <= r.phases; ++i) {
        double sum = 0;
        for (std::size_t n = 0; n < taps; ++n) {
            const double x = static_cast<double>(n) - static_cast<double>(r.half) + 1.0 -
                             static_cast<double>(i) / static_cast<double>(r.phases);
            const double u = x / static_cast<double>(r.half);
            const double window = std::abs(u) > 1.0 ? 0.0 : bessel_i0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0_beta;
            const double arg = x * cutoff;
            const double sinc = std::abs(arg) < 1e-12 ? cutoff : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg) * cutoff;
            row[n] = window * sinc;
            sum += row[n];
        }
        for (std::size_t n = 0; n < taps; ++n) r.table[i * taps + n] = static_cast<float>(row[n] / sum);
    }
    return r;
}

void sinc_resampler_process(SincResampler& r, std::span<const float> input, std::vector<float>& output) {
    r.total_in += input.size();
    if (r.passthrough) return;
    r.history.insert(r.history.end(), input.begin(), input.end());
    produce(r, r.total_in, output);
}

void sinc_resampler_finish(SincResampler&& r, std::vector<float>& output) {
    if (r.passthrough) return;
    r.history.resize(r.history.size() + r.half + 1, 0.0f);
    const std::uint64_t expected = (r.total_in * r.up + r.down - 1) / r.down;
    const std::size_t before = output.size();
    produce(r, r.total_in + r.half + 1, output);
    if (r.produced > expected) {
        const std::size_t surplus = std::min<std::size_t>(r.produced - expected, output.size() - before);
        output.resize(output.size() - surplus);
    }
}

// ---- Downmix --------------------------------------------------------------------------------

std::size_t analysed_channels(std::size_t channels) {
    if (channels < 2) return 1;
    return channels < 6 ? 2 : 3;
}

DownmixState downmix_state_new(std::uint16_t channels) {
    DownmixState s;
    s.channels = channels < 2 ? 1 : channels;
    const std::size_t n = analysed_channels(s.channels);
    s.energy.assign(n, 0.0);
    s.correlation.assign(n, 0.0);
    s.weight.assign(n, 1.0f);
    s.active.assign(n, true);
    return s;
}

std::vector<float> adaptive_downmix(DownmixState& s, std::span<const float> in) {
    if (s.channels == 1) return {in.begin(), in.end()};
    const std::size_t width = s.channels;
    const std::size_t frames = in.size() / width;
    const std::size_t n = s.energy.size();
    // Ties go to the later channel: >= while scanning forward, in IEEE total order.
    std::size_t ref = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (std::strong_order(s.energy[i], s.energy[ref]) >= 0) ref = i;
    }
    const double decay = std::exp(-static_cast<double>(frames) / 48000.0);
    for (std::size_t i = 0; i < n; ++i) {
        double e = 0, c = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const double x = in[f * width + i];
            e += x * x;
            c += x * static_cast<double>(in[f * width + ref]);
        }
        s.energy[i] = e + decay * s.energy[i];
        s.correlation[i] = c + decay * s.correlation[i];
    }
    const double ref_energy = s.energy[ref];
    if (ref_energy <= 1e-9) {
        std::fill(s.weight.begin(), s.weight.end(), 1.0f);
        std::fill(s.active.begin(), s.active.end(), true);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (i == ref) {
                s.weight[i] = 1.0f;
                s.active[i] = true;
                continue;
            }
            const double r = s.correlation[i] / std::max(std::sqrt(s.energy[i] * ref_energy), 1e-30);
            if (r < -0.5) s.weight[i] = -1.0f;
            else if (r > -0.2) s.weight[i] = 1.0f;
            s.active[i] = s.energy[i] > 0.001 * ref_energy;
        }
    }
    const std::size_t active = std::max<std::size_t>(1, static_cast<std::size_t>(std::count(s.active.begin(), s.active.end(), true)));
    const float k = static_cast<float>(active);
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            if (s.active[i]) sum += in[f * width + i] * s.weight[i];
        }
        out[f] = sum / k;
    }
    return out;
}

std::vector<float> downmix_mean(std::span<const float> in, std::uint16_t channels) {
    if (channels < 2) return {in.begin(), in.end()};
    const std::size_t n = analysed_channels(channels);
    const std::size_t frames = in.size() / channels;
    std::vector<float> out(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i) sum += in[f * channels + i];
        out[f] = sum / static_cast<float>(n);
    }
    return out;
}

}  // namespace sorvik::audio
