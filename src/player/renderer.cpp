/*
 * Produces device samples by pulling: render asks next_value for each frame, which draws on the
 * resampler or, at the source rate, directly on the stretcher. sync_shared takes in commands
 * before a buffer and publish_position reports afterwards what the listener hears; each skips its
 * turn if the lock is busy. Seeks, stops and some speed changes do not cut the sound but set a
 * pending reset, which render carries out once the fade ramp has reached zero.
 */
#include "player/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvik::player {

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
        case SampleFormat::I8: return "i8";
        case SampleFormat::U8: return "u8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::U16: return "u16";
        case SampleFormat::I24: return "i24";
        case SampleFormat::I32: return "i32";
        case SampleFormat::U32: return "u32";
        case SampleFormat::I64: return "i64";
        case SampleFormat::U64: return "u64";
    }
    return "?";
}

// The two excluded formats have no convert_sample specialisation.
bool format_supported(SampleFormat format) { return format != SampleFormat::I64 && format != SampleFormat::U64; }

namespace {

// scale × y truncated toward zero, saturating at the 32-bit range (a NaN gives 0).
std::int32_t saturate_i32(double v) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Clamping comes before the cast because the positive side has one step less: at scale 128, y =
// 1.0 gives 128 and is held to 127, while -1.0 gives -128 exactly.
std::int32_t clamped(float y, float scale, float lo, float hi) {
    float v = scale * y;
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

template <> float convert_sample<float>(float y) { return y; }
template <> double convert_sample<double>(float y) { return y; }
template <> std::int8_t convert_sample<std::int8_t>(float y) {
    return static_cast<std::int8_t>(clamped(y, 128.0f, -128.0f, 127.0f));
}
template <> std::uint8_t convert_sample<std::uint8_t>(float y) {
    // Unsigned formats have silence at mid-scale: 0 becomes 128, full scale 255 and -1.0 becomes
    // 0.
    return static_cast<std::uint8_t>(clamped(y, 128.0f, -128.0f, 127.0f) + 128);
}
template <> std::int16_t convert_sample<std::int16_t>(float y) {
    return static_cast<std::int16_t>(clamped(y, 32768.0f, -32768.0f, 32767.0f));
}
template <> std::uint16_t convert_sample<std::uint16_t>(float y) {
    return static_cast<std::uint16_t>(clamped(y, 32768.0f, -32768.0f, 32767.0f) + 32768);
}
template <> I24Sample convert_sample<I24Sample>(float y) { return {saturate_i32(8388608.0 * y)}; }
template <> std::int32_t convert_sample<std::int32_t>(float y) { return saturate_i32(2147483648.0 * y); }
template <> std::uint32_t convert_sample<std::uint32_t>(float y) {
    // The offset does not fit a signed 32-bit value, so the sum is made in 64 bits; the largest is
    // 2147483647 + 2147483648 = 4294967295.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(saturate_i32(2147483648.0 * y)) + 2147483648LL);
}

// Leaves values up to 0.9 untouched and bends louder ones towards 1.0 with no step or kink at the
// threshold: 1.0 becomes 0.9 + 0.1 * tanh(1), about 0.976. The negated test lets a NaN through
// unchanged.
float soft_limit(float y) {
    constexpr float kThreshold = 0.9f;
    constexpr float k = 1.0f - kThreshold;
    const float a = std::fabs(y);
    if (!(a > kThreshold)) return y;
    return std::copysign(kThreshold + k * std::tanh((a - kThreshold) / k), y);
}

namespace {
double clamp_source(double v, double n) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, n);
}
double clamp_speed(double s) {
    if (std::isnan(s)) return 1.0;
    return std::clamp(s, 0.5, 2.0);
}
bool near_one(double s) { return std::fabs(s - 1.0) < 0.01; }
}  // namespace

// The buffer must not be null. samples_ and the stretcher view the samples that buffer_ keeps
// alive, so buffer_ has to be declared before them. Rate and channel count are raised to at least
// 1 because both are used as divisors.
OutputRenderer::OutputRenderer(std::shared_ptr<PlaybackShared> shared, Recording buffer, std::uint32_t device_rate,
                               std::uint16_t channels, double start_seconds)
    : shared_(std::move(shared)),
      buffer_(std::move(buffer)),
      samples_(*buffer_),
      n_(static_cast<double>(buffer_->size())),
      device_rate_(std::max<std::uint32_t>(device_rate, 1)),
      channels_(std::max<std::uint16_t>(channels, 1)),
      scratch_(kScratchFrames),
      stop_sample_(n_),
      speed_(1.0),
      stretcher_(samples_, 1.0),
      resampler_(device_rate_),
      passthrough_(device_rate_ == kSourceRate) {
    float volume = 1.0f;
    {
        std::lock_guard lock(shared_->mutex);
        speed_ = clamp_speed(shared_->speed);
        volume = shared_->volume;
    }
    stretcher_.reset(0, speed_);
    target_gain_ = gain_ = volume;
    // Volume changes approach their target with a time constant of 20 ms: at 48000 Hz about 63% of
    // a change is done after 960 frames.
    gain_coefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (device_rate_ * 0.02)));
    // A full fade takes 5 ms, which is 240 frames at 48000 Hz.
    ramp_step_ = static_cast<float>(1.0 / (device_rate_ * 0.005));
    // reset_pending_ starts out true, so the first rendered frame moves the stretcher here.
    reset_target_ = clamp_source(start_seconds * kSourceRate, n_);
}

double OutputRenderer::source_position() const { return stretcher_.source_position(); }

void OutputRenderer::sync_shared(Instant now) {
    std::unique_lock lock(shared_->mutex, std::try_to_lock);
    // The buffer is then rendered under the previous commands, and the next call tries again.
    if (!lock.owns_lock()) return;
    PlaybackShared& s = *shared_;
    if (s.pending_seek) {
        const double t = *s.pending_seek;
        s.pending_seek.reset();
        reset_pending_ = true;
        reset_target_ = clamp_source(kSourceRate * t, n_);
        // With the seek consumed, position() relies on these fields, so they hold the target still
        // until publish_position has something to report.
        s.base = t;
        s.rate = 0;
        s.limit = t;
        s.stamp = now;
    }
    // seen_generation_ starts at the largest value, so the first sync takes over the playing flag.
    // An end not yet published is dropped, as the newer command replaces it.
    if (s.generation != seen_generation_) {
        seen_generation_ = s.generation;
        playing_ = s.playing;
        ended_.reset();
    }
    stop_sample_ = (s.stop_at && std::isfinite(*s.stop_at)) ? clamp_source(kSourceRate * *s.stop_at, n_) : n_;
    const double d = clamp_speed(s.speed);
    // Crossing the band around 1.0 restarts the stretcher at its current place: 1.0 to 1.5 does
    // so, 1.25 to 1.5 does not. A reset already pending keeps its own target.
    if (near_one(speed_) != near_one(d) && !reset_pending_) {
        reset_pending_ = true;
        reset_target_ = source_position();
    }
    speed_ = d;
    stretcher_.set_next_speed(d);
    target_gain_ = s.volume;
}

float OutputRenderer::next_stretched() {
    // The end is checked for each sample pulled, not once per buffer. The generation is remembered
    // so that publish_position can tell whether a newer command has arrived; samples keep flowing
    // after the stop for the fade-out.
    if (playing_ && source_position() >= stop_sample_) {
        playing_ = false;
        ended_ = seen_generation_;
        end_position_ = stop_sample_;
        reset_pending_ = true;
        reset_target_ = stop_sample_;
    }
    return stretcher_.next_sample();
}

float OutputRenderer::next_value() {
    if (passthrough_) return next_stretched();
    return resampler_.next([this] { return next_stretched(); });
}

void OutputRenderer::render(std::span<float> mono) {
    for (float& out : mono) {
        // Only at zero gain can the source jump without a click. A seek during playback thus fades
        // out, resets here and fades in again, while stopped playback writes silence without
        // advancing the source.
        if (ramp_ <= 0.0f) {
            if (reset_pending_) {
                reset_pending_ = false;
                stretcher_.reset(reset_target_, speed_);
                resampler_.reset();
                reset_position_ = reset_target_;
            }
            if (!playing_) {
                out = 0.0f;
                continue;
            }
            ramp_ = std::min(ramp_ + ramp_step_, 1.0f);
        } else if (playing_ && !reset_pending_) {
            ramp_ = std::min(ramp_ + ramp_step_, 1.0f);
        } else {
            ramp_ = std::max(ramp_ - ramp_step_, 0.0f);
        }
        gain_ = gain_ + (target_gain_ - gain_) * gain_coefficient_;
        // The limiter comes last so that it also catches peaks raised by the volume.
        out = soft_limit(next_value() * ramp_ * gain_);
    }
}

void OutputRenderer::publish_position(std::uint64_t frames, double latency_seconds, Instant now) {
    std::unique_lock lock(shared_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    PlaybackShared& s = *shared_;
    if (ended_) {
        // A command given after the end was reached has a new generation, and its playing flag and
        // range must survive.
        if (s.generation == *ended_) {
            s.playing = false;
            s.stop_at.reset();
        }
        ended_.reset();
        s.base = s.limit = end_position_ / kSourceRate;
        s.rate = 0;
        s.stamp = now;
    } else if (s.pending_seek) {
        // This seek arrived after sync_shared; position() already reports its target, so the old
        // place is not published.
        return;
    } else if (playing_ && !reset_pending_) {
        const double src = source_position();
        // The resampler reads ahead of what it puts out, so the source position is set back by
        // that many source samples, scaled by the speed.
        const double delay =
            passthrough_ ? 0.0 : static_cast<double>(resampler_.half_width() + 1) / kSourceRate * speed_;
        const double c = std::min(src / kSourceRate - delay, stop_sample_ / kSourceRate);
        // c is the place at the end of this buffer; what is heard now lies earlier by the latency
        // and the buffer's length. With c = 2.0 s, latency 0.05 s, a buffer of 0.1 s and speed 2,
        // heard is 2.0 - 0.15 * 2 = 1.7.
        const double heard =
            c - (std::min(latency_seconds, 2.0) + static_cast<double>(frames) / device_rate_) * speed_;
        const double w = reset_position_ / kSourceRate;
        s.limit = std::max(c, w);
        s.rate = speed_;
        // Sound from before the last reset must not count as the new place. After a seek to 10 s
        // with heard = 9.95 at speed 1, base is 10 and the stamp lies 0.05 s ahead, so position()
        // waits at 10 until then.
        if (w > heard) {
            s.base = w;
            s.stamp = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((w - heard) / speed_));
        } else {
            s.base = heard;
            s.stamp = now;
        }
    } else {
        // During a fade-out before a reset the target is reported, not the samples still fading.
        s.base = s.limit = (reset_pending_ ? reset_target_ : source_position()) / kSourceRate;
        s.rate = 0;
        s.stamp = now;
    }
}

}  // namespace sorvik::player
