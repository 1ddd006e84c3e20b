// Mixing a meeting's aligned mono WAV tracks into one stream at a chosen rate, handed to a sink
// in chunks, with a fixed gain and a soft limiter so the sum does not clip. Tracks are read
// piece by piece (at most 16,384 frames per track and pass), so memory stays at a few blocks per
// track whatever the meeting's length.
//
// Thread-safety: a mix runs on the caller's thread and shares nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace sorvik::audio {

// One track as the meeting store lists it; mixing uses the path and keeps the list's order.
struct MixTrack {
    std::string kind;  // "mic", "system", "mixed"
    std::filesystem::path path;
};

using MixSink = std::function<Status(std::span<const float>)>;

// The highest sample rate among the tracks' headers (for an export). "No audio tracks" when the
// list is empty or every rate is 0; "Opening {}" over the reader's error for a file that fails.
Result<std::uint32_t> open_tracks(const std::vector<MixTrack>& tracks);

// Mixes at `rate` into `sink`; returns the number of samples handed over. The mix lasts as long
// as the longest track. A read error inside a track keeps the audio up to there (a warning).
Result<std::uint64_t> mix_tracks(const std::vector<MixTrack>& tracks, std::uint32_t rate, const MixSink& sink);

// The whole mix as 16-bit samples, allocated once from the tracks' expected length (which never
// trusts a header beyond the file's real size).
Result<std::vector<std::int16_t>> mix_for_player(const std::vector<MixTrack>& tracks, std::uint32_t rate);

// The largest expected length at `rate` among the tracks that open, at least `start`.
std::uint64_t longest_track_len(std::span<const MixTrack> tracks, std::uint32_t rate, std::uint64_t start);

// Appends x * 32767 rounded half away from zero, limited to the 16-bit range; NaN becomes 0.
void push_i16_chunk(std::vector<std::int16_t>& out, std::span<const float> chunk);

// Unchanged up to 0.75 in magnitude, then a tanh knee that stays below 1.
float soft_limit(float y);

}  // namespace sorvik::audio
