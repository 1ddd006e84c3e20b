// Echo removal between the microphone and computer-audio tracks. When the user listens through
// loudspeakers, the microphone hears the remote participants too, and its transcript repeats,
// later and quieter, what the computer-audio track already holds. Such microphone lines are
// removed by two independent tests:
//  - acoustic: the computer audio was playing and the microphone's loudness followed it closely,
//    with a delay of up to 0.3 s;
//  - text: most of the line's words also occur in computer-audio lines of about the same time.
// Whenever the filter runs, a microphone line without any word is removed as well. Lines of the
// computer-audio and mixed tracks are never removed.
//
// Only the level envelopes (50 values per second) are kept of the audio, so nothing here needs
// the samples again. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "transcribe/types.hpp"

namespace sorvik::transcribe {

// 20 ms frames of a 16 kHz track.
inline constexpr std::size_t kEnvelopeFrame = 320;
inline constexpr double kEnvelopeFramesPerSecond = 50.0;

// The level envelope of a 16 kHz track: one value in decibels per 320-sample frame,
// 10 × log10(mean square + 1e-10), the last frame averaged over its own length.
std::vector<float> level_envelope(std::span<const float> samples_16k);

// One collected transcript line with the kind of track it came from, in collection order.
using TrackLine = std::pair<model::TrackKind, EngineSegment>;

// The envelopes of both tracks; the acoustic test runs only when both exist.
struct EchoEnvelopes {
    std::span<const float> mic;
    std::span<const float> system;
};

// One computer-audio line prepared for the text test.
struct SystemLine {
    double start = 0.0;
    double end = 0.0;
    std::vector<std::string> tokens;
};

// Removes the microphone lines that are echoes (or hold no word) from `lines`, keeping the order
// of the rest, and answers how many were removed. Without both envelopes and without any
// computer-audio line nothing is removed at all.
std::size_t remove_echoes(std::vector<TrackLine>& lines, const std::optional<EchoEnvelopes>& envelopes);

// Whether one line stays, given the envelopes (or none) and the prepared computer-audio lines.
bool keep_line(const std::optional<EchoEnvelopes>& envelopes, const std::vector<SystemLine>& system,
               const TrackLine& line);

// The computer-audio lines of `lines`, in collection order, with their comparison tokens.
std::vector<SystemLine> system_lines(const std::vector<TrackLine>& lines);

// The comparison tokens of a text: lower-cased, split into runs of letters and digits; a word
// holding kana, CJK ideographs, half-width katakana or Hangul syllables becomes its overlapping
// pairs of neighbouring characters (a one-character word stays one token).
std::vector<std::string> tokenize_for_compare(std::string_view text);

// The share of `mic` tokens (each occurrence counted) found among `system`; 0 without mic tokens.
float token_overlap(const std::vector<std::string>& mic, const std::vector<std::string>& system);

// Whether the line from `start` to `end` (seconds) is an acoustic echo: more than 10 frames that
// both envelopes cover, the computer audio above −45 dB for at least half of them, and a
// correlation above 0.7 at some delay of 0 to 15 frames, the microphone behind.
bool is_mic_bleed(std::span<const float> mic, std::span<const float> system, double start, double end);

// The larger of `best` and the correlation of mic[f0, f1) with system[f0 − delay, f1 − delay)
// (counted as 0 when f0 < delay, or when either side's centred variance is at most 1e-6). A
// correlation that is not a number leaves `best` unchanged. f1 must not exceed either length.
float envelope_correlation(std::span<const float> mic, std::span<const float> system, std::size_t f0,
                           std::size_t f1, std::size_t delay, float best);

}  // namespace sorvik::transcribe
