// Captured audio on its way from a capture thread to a track writer: the block that travels
// (AudioChunk), the per-stream clock that stamps each block with the monotonic time of its first
// frame (ChunkSender), and the conversion of a device's own capture position to that clock.
//
// All time stamps are steady_clock instants; the writer places blocks relative to the meeting's
// start instant taken from the same clock. The current time is passed in by the caller, so the
// clock arithmetic is plain data in, plain data out.
//
// Thread-safety: a ChunkSender belongs to one capture thread. Sending never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/channel.hpp"

namespace sorvik::audio {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Interleaved 32-bit float frames (`channels` samples per frame, nominally -1..1) with the time
// of the first frame. A stream has no end message: it ends when every sender is gone.
struct AudioChunk {
    std::vector<float> samples;
    Instant start{};
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

using ChunkTx = util::Sender<AudioChunk>;
using ChunkRx = util::Receiver<AudioChunk>;

// A chunk that starts less than this before the running clock is snapped onto it.
inline constexpr std::chrono::milliseconds kSnapWindow{250};

// The monotonic time of a packet from its capture position in 100-ns units, given the counter's
// frequency, the counter read now and the monotonic time now. Absent when the position is 0,
// the frequency below 1, or the packet lies more than 1 ms in the future or more than 2 s in the
// past (a device clock that cannot be trusted).
std::optional<Instant> device_time(std::int64_t qpc_frequency, std::uint64_t position_100ns,
                                   std::int64_t counter_now, Instant now);

class ChunkSender {
public:
    // `clock` starts at `started`: the moment the stream began delivering.
    ChunkSender(ChunkTx consumer, std::uint32_t sample_rate, std::uint16_t channels, Instant started);

    // Stamps `samples` (interleaved), advances the clock and sends. Without a device time the
    // chunk is taken to end now. A chunk that starts shortly before the clock (under
    // kSnapWindow) is moved onto it; one further back keeps its own time. Fewer samples than one
    // frame are dropped.
    void stamp_and_send(std::vector<float> samples, std::optional<Instant> device_start, Instant now);

    // Sends one finished chunk without waiting; when the consumer is gone the chunk is dropped
    // and consumer_gone() stays true from then on.
    void forward_packets(AudioChunk chunk);

    // For loopback streams, which deliver nothing while the output is silent: when the clock has
    // fallen between 100 ms and 2 s behind now - 30 ms, sends zeros up to there; further behind,
    // moves the clock to now - 30 ms and leaves the gap to the writer.
    void fill_silence_to_now(Instant now);

    // A reopened stream may run at another rate or channel count; the clock runs on.
    void set_format(std::uint32_t sample_rate, std::uint16_t channels) {
        sample_rate_ = sample_rate;
        channels_ = channels;
    }

    bool consumer_gone() const { return consumer_gone_; }
    Instant clock() const { return clock_; }

private:
    ChunkTx consumer_;
    Instant clock_;
    std::uint32_t sample_rate_;
    std::uint16_t channels_;
    bool consumer_gone_ = false;
};

}  // namespace sorvik::audio
