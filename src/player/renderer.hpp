// The output renderer: turns the player's 16 kHz mono recording into device samples on the
// output's audio thread, following the player's commands through PlaybackShared.
//
// Thread-safety: PlaybackShared is shared by the window thread (which locks it for a few field
// reads or writes) and the audio thread (which only try-locks it). An OutputRenderer belongs to
// the audio thread; render_buffer never allocates, blocks or waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "player/stretch.hpp"

namespace sorvik::player {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Recording = std::shared_ptr<const std::vector<std::int16_t>>;

struct PlaybackShared {
    std::mutex mutex;
    std::optional<double> stop_at;
    std::optional<double> pending_seek;
    double base = 0;
    double rate = 0;
    double limit = 0;
    Instant stamp = Clock::now();
    std::uint64_t generation = 0;
    std::uint64_t seek_count = 0;
    float speed = 1.0f;
    float volume = 1.0f;
    bool playing = false;
};

enum class SampleFormat { F32, F64, I8, U8, I16, U16, I24, I32, U32, I64, U64 };

std::string_view format_name(SampleFormat format);
bool format_supported(SampleFormat format);

// Signed 24-bit samples in a 32-bit container: a type of their own so they convert by their scale.
struct I24Sample {
    std::int32_t value;
};

// The device value for a rendered value y in -1..1, by the device format's rules.
template <class T>
T convert_sample(float y);
float soft_limit(float y);

class OutputRenderer {
public:
    OutputRenderer(std::shared_ptr<PlaybackShared> shared, Recording buffer, std::uint32_t device_rate,
                   std::uint16_t channels, double start_seconds);

    // One device buffer of interleaved samples. `playback_ns` is when its first frame will be
    // heard and `callback_ns` when the callback runs, both on the clock of `now`.
    template <class T>
    void render_buffer(std::span<T> out, std::uint64_t playback_ns, std::uint64_t callback_ns, Instant now);

    // The steps of render_buffer, open for tests.
    void sync_shared(Instant now);
    void render(std::span<float> mono);
    void publish_position(std::uint64_t frames, double latency_seconds, Instant now);

    double source_position() const;
    float ramp() const { return ramp_; }
    float gain() const { return gain_; }
    bool playing() const { return playing_; }
    bool passthrough() const { return passthrough_; }

private:
    float next_stretched();
    float next_value();

    std::shared_ptr<PlaybackShared> shared_;
    Recording buffer_;
    std::span<const std::int16_t> samples_;
    double n_;
    std::uint32_t device_rate_;
    std::uint16_t channels_;
    std::vector<float> scratch_;
    std::uint64_t latest_playback_ = 0;
    std::uint64_t seen_generation_ = ~std::uint64_t{0};
    bool playing_ = false;
    double stop_sample_;
    double speed_;
    float target_gain_;
    float gain_;
    float gain_coefficient_;
    float ramp_ = 0;
    float ramp_step_;
    bool reset_pending_ = true;
    double reset_target_;
    double reset_position_ = 0;
    std::optional<std::uint64_t> ended_;
    double end_position_ = 0;
    TimeStretcher stretcher_;
    PlaybackResampler resampler_;
    bool passthrough_;
};

inline constexpr std::size_t kScratchFrames = 4096;

template <class T>
void OutputRenderer::render_buffer(std::span<T> out, std::uint64_t playback_ns, std::uint64_t callback_ns,
                                   Instant now) {
    latest_playback_ = std::max(latest_playback_, playback_ns);
    const double latency =
        latest_playback_ >= callback_ns ? static_cast<double>(latest_playback_ - callback_ns) * 1e-9 : 0.0;
    sync_shared(now);
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t block = std::min(out.size() - done, kScratchFrames * channels_);
        const std::size_t frames = (block + channels_ - 1) / channels_;
        render(std::span<float>(scratch_.data(), frames));
        for (std::size_t i = 0; i < block; ++i) out[done + i] = convert_sample<T>(scratch_[i / channels_]);
        done += block;
    }
    publish_position(out.size() / channels_, latency, now);
}

}  // namespace sorvik::player
