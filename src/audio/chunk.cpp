/*
 * Puts captured sample blocks on one running clock and passes them to the consumer. A block's
 * start comes from the device position when that converts to a plausible instant, otherwise from
 * the arrival time minus the block's length. Real blocks and generated silence both move the same
 * clock, so each continues where the other ended.
 */
#include "audio/chunk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvik::audio {

namespace {

using std::chrono::nanoseconds;

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-ns units
constexpr std::int64_t kMaxFutureTicks = 10'000;       // 1 ms
constexpr std::int64_t kMaxAgeTicks = 20'000'000;      // 2 s

nanoseconds seconds_to_duration(double seconds) {
    // Written as a negation so that NaN also gives zero.
    if (!(seconds > 0)) return nanoseconds{0};
    const double ns = seconds * 1e9;
    if (ns >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return nanoseconds::max();
    return nanoseconds{static_cast<std::int64_t>(ns)};
}

// `now - d`, or nothing when that would fall before the clock's origin.
std::optional<Instant> before(Instant now, nanoseconds d) {
    if (now.time_since_epoch() < d) return std::nullopt;
    return now - d;
}

}  // namespace

std::optional<Instant> device_time(std::int64_t qpc_frequency, std::uint64_t position_100ns,
                                   std::int64_t counter_now, Instant now) {
    if (position_100ns == 0 || qpc_frequency < 1) return std::nullopt;
    // The product is taken in 128 bits, because a large counter times ten million can overflow 64
    // bits.
    const __int128 now_ticks = static_cast<__int128>(counter_now) * kTicksPerSecond / qpc_frequency;
    const __int128 age = now_ticks - static_cast<__int128>(position_100ns);
    if (age < -kMaxFutureTicks || age > kMaxAgeTicks) return std::nullopt;
    // A position up to 1 ms ahead passes the check above and counts as captured now.
    const std::int64_t ticks = std::max<std::int64_t>(0, static_cast<std::int64_t>(age));
    return before(now, nanoseconds{ticks * 100});
}

ChunkSender::ChunkSender(ChunkTx consumer, std::uint32_t sample_rate, std::uint16_t channels, Instant started)
    : consumer_(std::move(consumer)), clock_(started), sample_rate_(sample_rate), channels_(channels) {}

void ChunkSender::stamp_and_send(std::vector<float> samples, std::optional<Instant> device_start, Instant now) {
    const std::size_t frames = samples.size() / std::max<std::size_t>(channels_, 1);
    if (frames == 0) return;
    const auto duration = seconds_to_duration(static_cast<double>(frames) / std::max<std::uint32_t>(sample_rate_, 1));
    Instant start = device_start ? *device_start : before(now, duration).value_or(now);
    // At 48000 Hz, 480 frames last 10 ms: with the clock at 5.000 s, a start of 4.990 s becomes
    // 5.000 s and the clock moves to 5.010 s. A start of 4.700 s is kept, which sets the clock
    // back to 4.710 s.
    if (start < clock_ && clock_ - start < kSnapWindow) start = clock_;
    clock_ = start + duration;
    forward_packets(AudioChunk{std::move(samples), start, sample_rate_, channels_});
}

void ChunkSender::forward_packets(AudioChunk chunk) {
    if (consumer_gone_) return;
    // The first failed send latches the flag; later chunks are dropped without trying, though the
    // clock still advances.
    if (!consumer_.send(std::move(chunk))) consumer_gone_ = true;
}

void ChunkSender::fill_silence_to_now(Instant now) {
    using namespace std::chrono_literals;
    const auto target = before(now, 30ms);
    if (!target || clock_ >= *target) return;
    const auto lag = *target - clock_;
    if (lag < 100ms) return;
    if (lag > 2s) {
        clock_ = *target;
        return;
    }
    const double lag_secs = std::chrono::duration<double>(lag).count();
    // A lag of 250 ms at 48000 Hz gives 12000 frames. Rounding down keeps the silence from passing
    // the target.
    const double frames_f = std::floor(static_cast<double>(sample_rate_) * lag_secs);
    const std::size_t frames = frames_f >= 1e12 ? std::size_t{0} : static_cast<std::size_t>(frames_f);
    if (frames == 0) return;
    AudioChunk chunk{std::vector<float>(frames * std::max<std::uint16_t>(channels_, 1), 0.0f), clock_, sample_rate_, channels_};
    // Advances by the frames really sent, so a cut-off fraction stays in the lag for the next
    // call.
    clock_ += seconds_to_duration(static_cast<double>(frames) / std::max<std::uint32_t>(sample_rate_, 1));
    forward_packets(std::move(chunk));
}

}  // namespace sorvik::audio
