// The word-level stage of diarization: window labels carried over to the words, flickers of one
// or two words removed, speaker changes moved to a nearby sentence end and checked against the
// two voices, and the segments rewritten, split where the speaker changes inside one.
//
// Thread-safety: runs on the calling thread and keeps no state. It does not fail: a stretch that
// cannot be embedded keeps its labels. SORVIK_DEBUG_BOUNDARY (any value) writes one line per
// examined stretch to standard error.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/diarize.hpp"
#include "transcribe/types.hpp"

namespace sorvik::transcribe::diarize {

struct BoundaryInput {
    std::span<const Span> windows;                 // sorted by midpoint
    std::span<const std::size_t> labels;           // final label of each window
    std::span<const std::vector<float>> centred;   // each window's centred embedding
    std::span<const float> mean;                   // the mean used for centring
    std::span<const std::size_t> speaker_order;    // position i is speaker i + 1
    std::string_view prefix;
    const Embedder* embed = nullptr;
    std::span<const float> samples;
};

// The new segment list: every segment with its speaker, split into one per run of words.
std::vector<EngineSegment> assign_speakers(const std::vector<EngineSegment>& segments, const BoundaryInput& in);

// Whether the word's text ends a sentence (".", "?", "!", "。", "…", "！", "？").
bool ends_sentence(std::string_view text);
// The window whose midpoint is nearest to `t` (a tie goes to the earlier); `mids` sorted.
std::size_t nearest_window(std::span<const double> mids, double t);
// Flicker removal on word labels (step 2), for tests.
void remove_flickers(std::vector<std::size_t>& labels, std::span<const EngineWord> words);
// Sentence-end moves (step 3), for tests.
void move_to_sentence_ends(std::vector<std::size_t>& labels, std::span<const EngineWord> words);

}  // namespace sorvik::transcribe::diarize
