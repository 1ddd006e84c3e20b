// Energy-based speech detection and the chunk plan of a track. Pure functions of mono 32-bit
// samples at a given rate; times are seconds from the start of the track. Nothing here logs or
// fails. Thread-safety: all functions may be called from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace sorvik::transcribe {

// Per-frame level in decibels: 10 × log10(mean square + 1e-10) over consecutive frames of
// `frame_len` samples (the last one may be shorter). An empty input gives no frames.
std::vector<float> level_envelope(std::span<const float> samples, std::size_t frame_len);

}  // namespace sorvik::transcribe

namespace sorvik::transcribe::vad {

// A time span of speech, `start` before `end`. Lists are in time order and do not overlap.
struct SpeechRegion {
    double start = 0.0;
    double end = 0.0;

    bool operator==(const SpeechRegion&) const = default;
};

// The stretches louder than the track's own background (frames of 30 ms, threshold from the
// 20th and 90th percentile levels, never below -55 dB); regions shorter than 0.2 s are dropped.
std::vector<SpeechRegion> speech_segments(std::span<const float> samples, std::size_t sample_rate);

// Pads the regions by `padding`, merges them across pauses of at most `merge_gap`, groups the
// speech into pieces of at most `longest_chunk` and cuts longer speech at its quietest 0.2 s.
// The local driver passes 1.0, 0.25 and 28.0 seconds.
std::vector<SpeechRegion> plan_chunks(const std::vector<SpeechRegion>& regions, std::span<const float> samples,
                                      std::size_t sample_rate, double track_seconds, double merge_gap,
                                      double padding, double longest_chunk);

}  // namespace sorvik::transcribe::vad
