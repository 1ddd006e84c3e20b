// Playback time stretch and resampling: the two signal pieces of the output renderer.
//
// The stretcher reads a 16 kHz mono 16-bit recording at 0.5x to 2x without changing pitch
// (30 ms Hann frames laid every 15 ms, each placed where it best continues the previous one).
// The resampler converts the stretched 16 kHz stream to the device rate through a table of
// 513 phases of Blackman-windowed sinc filters.
//
// Thread-safety: both belong to one thread (the output's audio thread). Everything is allocated
// at construction; next/reset never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvik::player {

inline constexpr std::uint32_t kSourceRate = 16000;

// sample(i): the i-th sample / 32768 inside the recording, 0 outside it.
inline float source_sample(std::span<const std::int16_t> samples, std::int64_t i) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= samples.size()) return 0.0f;
    return static_cast<float>(samples[static_cast<std::size_t>(i)]) * (1.0f / 32768.0f);
}

// Rounds half away from zero; a non-number gives 0; saturates at the 64-bit limits.
std::int64_t round_position(double x);

class TimeStretcher {
public:
    static constexpr std::size_t kHop = 240;
    static constexpr std::size_t kFrame = 480;
    static constexpr std::size_t kSearch = 496;
    static constexpr std::int64_t kMaxOffset = 256;

    TimeStretcher(std::span<const std::int16_t> samples, double speed);

    void reset(double position, double speed);
    // The speed used from the next frame on.
    void set_next_speed(double speed) { next_speed_ = speed; }
    float next_sample();
    // Source position (in source samples) of the value the next call hands out.
    double source_position() const;
    bool plain() const { return plain_; }
    // Where the last frame was actually taken (none right after a reset).
    std::optional<std::int64_t> previous_start() const { return previous_start_; }

private:
    void build_frame();

    std::span<const std::int16_t> samples_;
    std::array<float, kFrame> window_{};
    std::array<float, kFrame> accumulator_{};
    std::array<float, kHop> frame_{};
    std::array<float, kHop> reference_{};
    std::array<float, kSearch> search_{};
    std::size_t frame_index_ = kHop;
    double next_start_ = 0;
    double frame_start_ = 0;
    double frame_speed_ = 1;
    double next_speed_ = 1;
    std::optional<std::int64_t> previous_start_;
    bool plain_ = true;
    std::int64_t read_index_ = 0;
};

class PlaybackResampler {
public:
    static constexpr std::size_t kRows = 513;

    explicit PlaybackResampler(std::uint32_t device_rate);

    void reset();
    // The next device-rate value; `pull` hands out the next stretched sample each time it is called.
    template <class Pull>
    float next(Pull&& pull) {
        while (prime_ > 0 || frac_ >= 1.0) {
            const float v = pull();
            history_[ring_index_] = v;
            history_[ring_index_ + taps_] = v;
            ring_index_ = (ring_index_ + 1) % taps_;
            if (prime_ > 0)
                --prime_;
            else
                frac_ -= 1.0;
        }
        std::size_t row = static_cast<std::size_t>(round_position(frac_ * 512.0));
        if (row > 512) row = 512;
        const float* w = &table_[row * taps_];
        const float* h = &history_[ring_index_];
        float sum = 0.0f;
        for (std::size_t j = 0; j < taps_; ++j) sum += w[j] * h[j];
        frac_ += step_;
        return sum;
    }

    double cutoff() const { return cutoff_; }
    std::size_t half_width() const { return half_width_; }
    std::size_t taps() const { return taps_; }
    double step() const { return step_; }
    std::span<const float> row(std::size_t i) const { return {&table_[i * taps_], taps_}; }

private:
    double cutoff_;
    std::size_t half_width_;
    std::size_t taps_;
    double step_;
    std::vector<float> table_;    // kRows x taps_; empty at 16 kHz, where the renderer bypasses it
    std::vector<float> history_;  // 2 x taps_
    std::size_t ring_index_ = 0;
    double frac_ = 0;
    std::size_t prime_;
};

}  // namespace sorvik::player
