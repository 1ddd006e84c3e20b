// Resampling and downmixing of 32-bit float audio.
//
// StreamResampler: the streaming windowed-sinc resampler of the track writer, transcription and
// export. A stream arrives in pieces of any size; state carries over, and a flush drains what is
// left. Positions are counted exactly (an integer index and a phase in 1/up steps of the reduced
// rate ratio), and the tap weights of every phase are computed once and kept, so each output is
// one dot product.
//
// SincResampler: the polyphase resampler of decoding and mixing, with a Kaiser-windowed table and
// an exact output count.
//
// Downmix: the adaptive downmix of captured audio (follows the loud channel, drops nearly silent
// ones, flips inverted ones) and the stateless mean of the leading channels.
//
// Thread-safety: every value here belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace sorvik::audio {

// Rates outside 1..kMaxSampleRate are refused: a damaged header must give an error, not an
// endless loop or a filter of millions of taps.
inline constexpr std::uint32_t kMaxSampleRate = 768'000;

// Whether a header's sample rate is one the resamplers accept.
bool sample_rate_ok(std::uint32_t rate);

struct StreamResampler {
    std::uint32_t in_rate = 0;
    std::uint32_t out_rate = 0;
    double step = 1.0;    // input samples per output sample
    double cutoff = 0.94;  // fraction of the input's Nyquist frequency
    std::size_t half = 0;  // H: taps reach this many input samples to each side
    std::uint64_t up = 1;    // out_rate / gcd
    std::uint64_t down = 1;  // in_rate / gcd
    std::vector<float> history;
    // Position of the next output in `history`: index + phase / up.
    std::uint64_t index = 0;
    std::uint64_t phase = 0;
    // Weights of every phase (2H each, in tap order) and their sums; empty when the ratio has too
    // many phases to keep, in which case each output computes its own.
    std::vector<double> weights;
    std::vector<double> weight_sums;
};

// Fails for a rate of 0 or beyond kMaxSampleRate.
Result<StreamResampler> stream_resampler_new(std::uint32_t in_rate, std::uint32_t out_rate);
// Appends every output whose taps to the right are all present.
void stream_resampler_process(StreamResampler& r, std::span<const float> input, std::vector<float>& output);
// Appends the rest of the stream (the input followed by zeros) and returns to the starting state.
void stream_resampler_flush(StreamResampler& r, std::vector<float>& output);

// One output of the streaming resampler at a fractional position, from the weights as defined
// (one sine and two cosines per tap). The cached path must agree with it within float rounding.
float stream_resampler_direct_output(std::span<const float> history, double position, double cutoff, std::size_t half);

struct SincResampler {
    std::uint32_t in_rate = 0;
    std::uint32_t up = 1;
    std::uint32_t down = 1;
    std::size_t half = 0;
    std::size_t phases = 0;
    std::vector<float> table;  // (phases + 1) rows of 2 * half
    bool exact = true;
    bool passthrough = false;
    std::vector<float> history;
    std::uint64_t base = 0;
    std::uint64_t total_in = 0;
    std::uint64_t produced = 0;
};

// Both rates must be non-zero (callers check headers with sample_rate_ok first).
SincResampler sinc_resampler_new(std::uint32_t in_rate, std::uint32_t out_rate);
// Callers pass samples through themselves when `passthrough` is set.
void sinc_resampler_process(SincResampler& r, std::span<const float> input, std::vector<float>& output);
// Produces the rest, trimmed to exactly ceil(N * out / in) outputs for N inputs.
void sinc_resampler_finish(SincResampler&& r, std::vector<float>& output);

// Frames of `channels` samples: 1 analysed channel below 2, 2 for 2..5, 3 for 6 or more.
std::size_t analysed_channels(std::size_t channels);

struct DownmixState {
    std::size_t channels = 1;
    std::vector<double> energy;
    std::vector<double> correlation;
    std::vector<float> weight;
    std::vector<bool> active;
};

DownmixState downmix_state_new(std::uint16_t channels);
// One mono sample per complete frame; a trailing incomplete frame is ignored.
std::vector<float> adaptive_downmix(DownmixState& state, std::span<const float> interleaved);
// The mean of the first 2 (2..5 channels) or 3 (6 or more) samples of each complete frame; a copy
// of the input for 0 or 1 channels.
std::vector<float> downmix_mean(std::span<const float> interleaved, std::uint16_t channels);

}  // namespace sorvik::audio
