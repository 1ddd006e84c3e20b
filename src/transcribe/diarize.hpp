// Speaker diarization of one transcribed track: overlapping two-second analysis windows over the
// speech, embedded with the speaker model, grouped into speakers by average-linkage clustering,
// cleaned up in several passes, then carried over to the words and segments (boundaries.hpp).
// Also the voice profiles of a cluster and of a list of time ranges.
//
// Memory grows linearly with the track: up to kMatrixWindows windows the clustering keeps the
// full similarity matrix; beyond that it computes each average-linkage similarity from the
// clusters' summed embeddings, which for dot-product similarities is the same quantity (only the
// rounding differs), so a three-hour meeting needs no matrix of a billion entries.
//
// Thread-safety: every function runs on the calling thread and keeps no state; the embedder is
// called on that thread only. Cancellation of the job bound to the calling thread stops further
// window embeddings; it is not reported from here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "transcribe/fbank.hpp"
#include "transcribe/types.hpp"

namespace sorvik::transcribe::diarize {

// Speaker embedding of a run of 16 kHz samples (the speaker model, or a stand-in in tests).
using Embedder = std::function<Result<std::vector<float>>(std::span<const float> samples)>;
Embedder model_embedder(const Diarizer& diarizer);

struct DiarizedSpeaker {
    std::string label;                          // prefix and speaker number, from 1
    std::optional<std::vector<float>> profile;  // absent when too little audio was available
    double secs = 0.0;

    bool operator==(const DiarizedSpeaker&) const = default;
};

// A time span in seconds.
struct Span {
    double start = 0.0;
    double end = 0.0;
    double mid() const { return (start + end) / 2.0; }
    bool operator==(const Span&) const = default;
};

struct Merge {
    std::size_t kept = 0;
    float similarity = 0.0f;
    std::size_t absorbed = 0;
    bool operator==(const Merge&) const = default;
};

using Centroids = std::vector<std::pair<std::size_t, std::vector<float>>>;

inline constexpr std::size_t kMatrixWindows = 2048;

std::vector<DiarizedSpeaker> diarize(const Diarizer& diarizer, std::vector<EngineSegment>& segments,
                                     std::span<const float> samples, unsigned max_speakers, std::string_view prefix);
std::vector<DiarizedSpeaker> diarize(const Embedder& embed, std::vector<EngineSegment>& segments,
                                     std::span<const float> samples, unsigned max_speakers, std::string_view prefix);

// One profile for time ranges of a track (up to about 40 s of speech spread over them), or
// nothing with under 3 s of audio or when the embedding fails.
std::optional<std::vector<float>> embed_ranges(const Diarizer& diarizer, std::span<const float> samples,
                                               std::span<const std::pair<double, double>> ranges);
std::optional<std::vector<float>> embed_ranges(const Embedder& embed, std::span<const float> samples,
                                               std::span<const std::pair<double, double>> ranges);

// One profile for the non-overlapping windows of one cluster (at most 20, spread evenly), or
// nothing with under 1 s of audio or when the embedding fails.
std::optional<std::vector<float>> cluster_profile(const Diarizer& diarizer, std::size_t label,
                                                  std::span<const std::size_t> labels, std::span<const Span> windows,
                                                  std::span<const float> samples);
std::optional<std::vector<float>> cluster_profile(const Embedder& embed, std::size_t label,
                                                  std::span<const std::size_t> labels, std::span<const Span> windows,
                                                  std::span<const float> samples);

// One normalised summed centred embedding per distinct label, in ascending label order.
Centroids label_centroids(std::span<const std::size_t> labels, std::span<const std::vector<float>> centred);
// The window's centred embedding against the label's centroid; the lowest float when the label
// is absent or has no centroid.
float centroid_similarity(const Centroids& centroids, std::span<const std::vector<float>> centred, std::size_t window,
                          std::optional<std::size_t> label);

// ---- the steps, for tests --------------------------------------------------------------------

// Word (or segment) spans sorted by start, joined across gaps of at most 0.3 s.
std::vector<Span> speech_spans(const std::vector<EngineSegment>& segments);
// The analysis windows of the spans; `track_secs` clips the single window of a short span.
std::vector<Span> analysis_windows(std::span<const Span> spans, double track_secs);
// The embeddings minus their mean, each normalised; `mean` receives the mean.
std::vector<std::vector<float>> centre(std::span<const std::vector<float>> embeddings, std::vector<float>& mean);
// Average-linkage merges by the nearest-neighbour chain (n − 1 records), in the order made.
std::vector<Merge> cluster(std::span<const std::vector<float>> centred);
std::vector<Merge> cluster_with_matrix(std::span<const std::vector<float>> centred);
std::vector<Merge> cluster_with_sums(std::span<const std::vector<float>> centred);
// Window labels after cutting the merges (sorted highest similarity first) at `threshold`,
// merging on below it while more than max(max_speakers, 1) clusters remain.
std::vector<std::size_t> cut_merges(std::size_t windows, std::span<const Merge> sorted, float threshold,
                                    unsigned max_speakers);
void absorb_small_clusters(std::vector<std::size_t>& labels, std::span<const std::vector<float>> centred);
void absorb_transient_labels(std::vector<std::size_t>& labels, std::span<const Span> windows,
                             std::span<const std::vector<float>> centred);
void merge_by_profile(const Embedder& embed, std::vector<std::size_t>& labels, std::span<const Span> windows,
                      std::span<const float> samples, float threshold);
void smooth_isolated(std::vector<std::size_t>& labels, std::span<const Span> windows);
// The distinct labels in order of first appearance.
std::vector<std::size_t> speaker_order(std::span<const std::size_t> labels);
// The variable's whole text as a 32-bit float, else `fallback` (unset, not UTF-8, not a number).
float threshold_from_env(const char* name, float fallback);

}  // namespace sorvik::transcribe::diarize
