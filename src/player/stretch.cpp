#include "player/stretch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sorvik::player {

std::int64_t round_position(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);  // halves away from zero
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

namespace {
bool is_plain(double speed) { return std::fabs(speed - 1.0) < 0.01; }

// a + b without wrapping: frame offsets stay in range even at saturated positions.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}
}  // namespace

TimeStretcher::TimeStretcher(std::span<const std::int16_t> samples, double speed) : samples_(samples) {
    for (std::size_t i = 0; i < kFrame; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame));
    frame_speed_ = next_speed_ = speed;
    plain_ = is_plain(speed);
}

void TimeStretcher::reset(double position, double speed) {
    plain_ = is_plain(speed);
    read_index_ = round_position(position);
    next_speed_ = frame_speed_ = speed;
    accumulator_.fill(0.0f);
    frame_index_ = kHop;
    next_start_ = frame_start_ = position;
    previous_start_.reset();
}

double TimeStretcher::source_position() const {
    if (plain_) return static_cast<double>(read_index_);
    if (frame_index_ < kHop) return frame_start_ + static_cast<double>(frame_index_) * frame_speed_;
    return next_start_;
}

float TimeStretcher::next_sample() {
    if (plain_) {
        const float v = source_sample(samples_, read_index_);
        read_index_ = add_sat(read_index_, 1);
        return v;
    }
    if (frame_index_ >= kHop) {
        build_frame();
        frame_index_ = 0;
    }
    return frame_[frame_index_++];
}

void TimeStretcher::build_frame() {
    const std::int64_t m = round_position(next_start_);
    std::int64_t t = m;
    if (previous_start_) {
        const std::int64_t p = *previous_start_;
        for (std::size_t i = 0; i < kHop; ++i)
            reference_[i] = source_sample(samples_, add_sat(p, static_cast<std::int64_t>(kHop + i)));
        const std::int64_t search_from = add_sat(m, -128);
        for (std::size_t j = 0; j < kSearch; ++j)
            search_[j] = source_sample(samples_, add_sat(search_from, static_cast<std::int64_t>(j)));
        auto score = [&](std::int64_t k) {
            float dot = 0.0f;
            float energy = 0.0f;
            for (std::size_t i = 0; i < kHop; ++i) {
                const float s = search_[static_cast<std::size_t>(k) + i];
                dot += reference_[i] * s;
                energy += s * s;
            }
            return dot / std::sqrt(energy + 1e-9f);
        };
        std::int64_t best = 128;
        float top = -std::numeric_limits<float>::infinity();
        for (std::int64_t k = 0; k <= kMaxOffset; k += 2) {
            const float s = score(k);
            if (s > top) best = k;
            top = std::max(top, s);
        }
        top = -std::numeric_limits<float>::infinity();
        const std::int64_t lo = std::max<std::int64_t>(best - 2, 0);
        const std::int64_t hi = std::min<std::int64_t>(best + 2, kMaxOffset);
        for (std::int64_t k = lo; k <= hi; ++k) {
            const float s = score(k);
            if (s > top) best = k;
            top = std::max(top, s);
        }
        t = add_sat(search_from, best);
    }
    for (std::size_t i = 0; i < kFrame; ++i)
        accumulator_[i] += source_sample(samples_, add_sat(t, static_cast<std::int64_t>(i))) * window_[i];
    std::copy_n(accumulator_.begin(), kHop, frame_.begin());
    std::copy(accumulator_.begin() + kHop, accumulator_.end(), accumulator_.begin());
    std::fill(accumulator_.begin() + kHop, accumulator_.end(), 0.0f);
    frame_start_ = next_start_;
    frame_speed_ = next_speed_;
    next_start_ = next_start_ + static_cast<double>(kHop) * next_speed_;
    previous_start_ = t;
}

PlaybackResampler::PlaybackResampler(std::uint32_t device_rate) {
    const double r = std::max<std::uint32_t>(device_rate, 1);
    cutoff_ = 0.9 * std::min(r / kSourceRate, 1.0);
    half_width_ = static_cast<std::size_t>(std::ceil(8.0 / cutoff_));
    taps_ = 2 * half_width_;
    step_ = kSourceRate / r;
    history_.assign(2 * taps_, 0.0f);
    prime_ = half_width_ + 1;
    if (device_rate == kSourceRate) return;
    table_.resize(kRows * taps_);
    const double h = static_cast<double>(half_width_);
    std::vector<double> row(taps_);
    for (std::size_t i = 0; i < kRows; ++i) {
        const double phase = static_cast<double>(i) / 512.0;
        double sum = 0.0;
        for (std::size_t j = 0; j < taps_; ++j) {
            const double x = static_cast<double>(j) - h + 1.0 - phase;
            double w = 0.0;
            if (std::fabs(x / h) < 1.0)
                w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / h) + 0.08 * std::cos(2.0 * std::numbers::pi * x / h);
            const double a = std::numbers::pi * cutoff_ * x;
            if (std::fabs(a) >= 1e-12) w *= std::sin(a) / a;
            row[j] = w;
            sum += w;
        }
        for (std::size_t j = 0; j < taps_; ++j) table_[i * taps_ + j] = static_cast<float>(row[j] / sum);
    }
}

void PlaybackResampler::reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    ring_index_ = 0;
    frac_ = 0;
    prime_ = half_width_ + 1;
}

}  // namespace sorvik::player
