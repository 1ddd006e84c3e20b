// Mixing of per-application capture streams into one, for every back-end that captures one stream
// per application: each stream queues its samples with the capture time of the first one; a pass
// mixes what every stream holds in common, and streams that play nothing are padded with zeros so
// the mix follows the ones that play.
//
// Thread-safety: used by one capture thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "audio/chunk.hpp"

namespace sorvik::audio {

struct TargetQueue {
    std::deque<float> samples;  // interleaved, not yet mixed
    Instant last_packet;        // the last pass in which the stream delivered a packet
    std::optional<Instant> start;  // capture time of the first queued sample
};

struct MixedBlock {
    std::vector<float> samples;
    std::optional<Instant> time;
};

// Mixes one pass; nothing when no frame is common to every queue. `heard` is set once an output
// sample exceeds 1e-5 in magnitude.
std::optional<MixedBlock> mix_queues(std::vector<TargetQueue>& queues, std::uint32_t sample_rate,
                                     std::uint16_t channels, Instant pass_time, bool& heard);

}  // namespace sorvik::audio
