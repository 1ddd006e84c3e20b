/*
 * Splits a transcribed track between speakers and hands the result back in the segments. Word
 * times become speech spans, spans become short overlapping windows, and the audio of each window
 * becomes an embedding. The embeddings are centred on their common mean, clustered bottom-up and
 * cut into one label per window. Several passes then rewrite that label vector in a fixed order,
 * replacing labels only by others already present, so the number of speakers can fall after the
 * cut but not rise. Windows, centred embeddings and labels are parallel arrays sorted by midpoint,
 * which the run-based passes and the word assignment rely on.
 */
#include "transcribe/diarize.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "audio/speech.hpp"
#include "base/utf8.hpp"
#include "transcribe/boundaries.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe::diarize {
namespace {

constexpr double kJoinGap = 0.3;
constexpr double kShortestSpan = 0.5;
constexpr double kWindowSecs = 2.0;
constexpr double kWindowStep = 0.75;
// Half a window step: a shorter tail is left uncovered, since the last regular window already
// reaches close to the span's end.
constexpr double kTailLeft = 0.375;
// Half a second at 16,000 samples per second; a window must hold more than this to be embedded.
constexpr std::size_t kLeastWindowSamples = 8000;
constexpr float kDefaultThreshold = 0.1f;
constexpr std::size_t kBigCluster = 4;
// A small cluster whose best match is at or below this stays a speaker of its own.
constexpr float kLeastReassign = -0.2f;
// Seconds between the end of one window and the start of the next below which the two count as
// neighbours. Overlapping windows give a negative gap and so pass.
constexpr double kContiguous = 0.75;
constexpr std::size_t kTransientRun = 4;
constexpr float kDefaultProfileThreshold = 0.5f;
// Equal to the window step: windows overlap, so each one stands for one step of speech and not for
// its full 2 s.
constexpr double kSecsPerWindow = 0.75;
constexpr std::size_t kWeakestLogged = 12;
constexpr float kLowest = std::numeric_limits<float>::lowest();

constexpr std::size_t kRangeSamples = 640000;  // 40 s
// 3 s at the same rate; shorter audio gives no embedding in embed_ranges.
constexpr std::size_t kLeastRangeSamples = 48000;
constexpr double kRangeSecs = 40.0;
constexpr std::size_t kProfileWindows = 20;
constexpr std::size_t kLeastProfileSamples = audio::kSpeechRateHz;  // 1 s

auto logger() { return util::log::get("sorvik::transcribe::diarize"); }

std::span<const float> slice(std::span<const float> samples, double start, double end) {
    const std::size_t a = sample_index(start, samples.size());
    const std::size_t b = sample_index(end, samples.size());
    // Returning here also keeps the unsigned b - a from wrapping when the times are reversed.
    if (b <= a) return {};
    return samples.subspan(a, b - a);
}

std::optional<std::vector<float>> embed_quietly(const Embedder& embed, std::span<const float> samples) {
    auto e = embed(samples);
    if (!e) return std::nullopt;  // a stretch that cannot be embedded has no profile
    return std::move(*e);
}

std::vector<float> normalized_copy(std::vector<float> v) {
    fbank::normalize(v);
    return v;
}

std::size_t distinct_count(std::span<const std::size_t> labels) {
    return std::set<std::size_t>(labels.begin(), labels.end()).size();
}

void relabel(std::vector<std::size_t>& labels, std::size_t from, std::size_t to) {
    for (auto& l : labels)
        if (l == from) l = to;
}

// Dot product of two equally long rows, the inner loop of clustering long tracks: eight partial
// sums the compiler turns into vector code, in an AVX2/FMA version chosen at run time where the
// processor has it (the build itself targets the baseline instruction set).
__attribute__((target_clones("arch=x86-64-v3", "default"), optimize("O3"))) float row_dot(const float* a, const float* b,
                                                                                    std::size_t d) {
    // Eight separate sums fix the order of the additions in the source, so they map onto vector
    // lanes without the compiler having to reorder floating-point arithmetic.
    float acc[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= d; i += 8)
        for (std::size_t k = 0; k < 8; ++k) acc[k] += a[i + k] * b[i + k];
    float s = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    // Takes what the blocks of eight leave over: with d = 20, two blocks cover 0 to 15 and this
    // loop adds 16 to 19.
    for (; i < d; ++i) s += a[i] * b[i];
    return s;
}

// The nearest-neighbour chain over a similarity function of active clusters; `merge(a, p)`
// folds p into a after the merge is recorded.
template <class Similarity, class Fold>
std::vector<Merge> nn_chain(std::size_t n, Similarity&& similarity, Fold&& fold) {
    std::vector<Merge> merges;
    if (n < 2) return merges;
    merges.reserve(n - 1);
    std::vector<char> active(n, 1);
    std::vector<std::size_t> chain;
    std::size_t remaining = n;
    // Only moves forward, because a cluster that was folded away does not become active again.
    std::size_t lowest_active = 0;
    while (remaining >= 2) {
        if (chain.empty()) {
            while (!active[lowest_active]) ++lowest_active;
            chain.push_back(lowest_active);
        }
        const std::size_t a = chain.back();
        std::optional<std::size_t> best;
        float best_sim = kLowest;
        const bool has_below = chain.size() >= 2;
        std::size_t p = 0;
        if (has_below) {
            p = chain[chain.size() - 2];
            // The predecessor is the starting candidate and others must beat it strictly, so a tie
            // goes back to it. Without this, equal similarities could send the chain round in
            // circles instead of ending in a merge.
            best = p;
            best_sim = similarity(a, p);
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (!active[c] || c == a) continue;
            const float s = similarity(a, c);
            if (s > best_sim) {
                best_sim = s;
                best = c;
            }
        }
        if (!best) break;  // only NaN similarities left: nothing can be ordered
        if (has_below && *best == p) {
            chain.pop_back();
            chain.pop_back();
            // Runs while p is still marked active, so a fold that walks the active clusters has to
            // skip p itself.
            fold(a, p, active);
            active[p] = 0;
            merges.push_back({a, best_sim, p});
            --remaining;
        } else {
            chain.push_back(*best);
        }
    }
    return merges;
}

}  // namespace

// The returned function holds a reference, so the diarizer must outlive it. The overloads below
// that take a Diarizer use it only within their own call.
Embedder model_embedder(const Diarizer& diarizer) {
    return [&diarizer](std::span<const float> samples) { return fbank::embed(diarizer, samples); };
}

// The fallback applies when the variable is unset, empty or not a number from its first character
// to its last: "0.2" and "+0.2" are taken, "0.2x" is not.
float threshold_from_env(const char* name, float fallback) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) return fallback;
    std::string_view text(raw);
    if (!base::is_valid_utf8(text)) return fallback;
    // A leading "+" is a number too; from_chars does not take it.
    std::string_view digits = text;
    // The plus is dropped only when no second sign follows; "+-1" keeps it and then fails to
    // parse.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return fallback;
    return value;
}

// Flattens the segments to word times, or to the segment's own times where it has no words, and
// joins what lies at most 0.3 s apart. Words at 0.0–0.4 and 0.6–1.0 form one span 0.0–1.0; a word
// starting at 1.5 opens the next.
std::vector<Span> speech_spans(const std::vector<EngineSegment>& segments) {
    std::vector<Span> raw;
    for (const auto& s : segments) {
        if (s.words.empty()) raw.push_back({s.start, s.end});
        for (const auto& w : s.words) raw.push_back({w.start, w.end});
    }
    std::stable_sort(raw.begin(), raw.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> spans;
    for (const Span& span : raw) {
        // The maximum matters when a word lies inside the span so far: taking its end as it is
        // would shorten the span.
        if (!spans.empty() && span.start - spans.back().end <= kJoinGap) spans.back().end = std::max(spans.back().end, span.end);
        else spans.push_back(span);
    }
    return spans;
}

// Lays windows over each span: one centred window up to 2 s, otherwise 2 s windows every 0.75 s
// plus one flush with the end if enough is left over. A span 0–4 gives 0–2, 0.75–2.75 and 1.5–3.5;
// the next would end at 4.25, and the 0.5 s left over adds 2–4.
std::vector<Span> analysis_windows(std::span<const Span> spans, double track_secs) {
    std::vector<Span> windows;
    for (const Span& s : spans) {
        const double d = s.end - s.start;
        // Written as a negation so that a NaN length is skipped too.
        if (!(d >= kShortestSpan)) continue;
        if (d <= kWindowSecs) {
            // Very short speech is widened to 1 s around its middle: 10.0–10.6 becomes 9.8–10.8.
            // The clamps below keep it within the track.
            const double half = std::max(d, 1.0) / 2.0;
            windows.push_back({std::max(s.mid() - half, 0.0), std::min(s.mid() + half, track_secs)});
            continue;
        }
        double last_end = s.start;
        for (std::size_t k = 0;; ++k) {
            // Computed from k rather than by repeated addition, so rounding errors do not pile up
            // over a long span.
            const double t = s.start + static_cast<double>(k) * kWindowStep;
            if (t + kWindowSecs > s.end) break;
            windows.push_back({t, t + kWindowSecs});
            last_end = t + kWindowSecs;
        }
        if (s.end - last_end > kTailLeft) windows.push_back({s.end - kWindowSecs, s.end});
    }
    return windows;
}

// Subtracts the average embedding, which removes what all windows have in common and leaves the
// differences between voices; similarities then spread around zero, the scale the clustering
// thresholds are set for. The first embedding fixes the dimension. The mean is handed back because
// the boundary stage needs the same centring.
std::vector<std::vector<float>> centre(std::span<const std::vector<float>> embeddings, std::vector<float>& mean) {
    mean.assign(embeddings.empty() ? 0 : embeddings[0].size(), 0.0f);
    const float count = static_cast<float>(embeddings.size());
    for (const auto& e : embeddings)
        for (std::size_t i = 0; i < mean.size() && i < e.size(); ++i) mean[i] += e[i] / count;
    std::vector<std::vector<float>> out;
    out.reserve(embeddings.size());
    for (const auto& e : embeddings) {
        std::vector<float> c(std::min(e.size(), mean.size()));
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = e[i] - mean[i];
        out.push_back(normalized_copy(std::move(c)));
    }
    return out;
}

// Keeps all pairwise similarities, n × n floats, and updates a row and its mirrored column at each
// merge. Rows of folded clusters go stale but are no longer read.
std::vector<Merge> cluster_with_matrix(std::span<const std::vector<float>> centred) {
    const std::size_t n = centred.size();
    std::vector<float> s(n * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) s[i * n + j] = s[j * n + i] = fbank::dot(centred[i], centred[j]);
    std::vector<float> size(n, 1.0f);
    return nn_chain(
        n, [&](std::size_t a, std::size_t c) { return s[a * n + c]; },
        [&](std::size_t a, std::size_t p, const std::vector<char>& active) {
            for (std::size_t c = 0; c < n; ++c) {
                if (!active[c] || c == a || c == p) continue;
                // Average linkage, weighted by window count: with a of size 3 at 0.4 to c and p of
                // size 1 at 0.8, the merged cluster is at (0.8 + 1.2) / 4 = 0.5. The sizes must
                // still be the old ones here, so they are added up after the loop.
                const float v = (s[p * n + c] * size[p] + s[a * n + c] * size[a]) / (size[a] + size[p]);
                s[a * n + c] = s[c * n + a] = v;
            }
            size[a] += size[p];
        });
}

std::vector<Merge> cluster_with_sums(std::span<const std::vector<float>> centred) {
    // Average linkage of dot products is the dot product of the clusters' mean vectors, so each
    // similarity comes from the summed rows: memory n × d instead of n × n.
    const std::size_t n = centred.size();
    std::size_t d = 0;
    for (const auto& c : centred) d = std::max(d, c.size());
    // Shorter rows are padded with zeros to the common length d.
    std::vector<float> sums(n * d, 0.0f);
    for (std::size_t i = 0; i < n; ++i) std::copy(centred[i].begin(), centred[i].end(), sums.begin() + i * d);
    std::vector<float> size(n, 1.0f);
    return nn_chain(
        n,
        [&](std::size_t a, std::size_t c) {
            // The sum over all cross pairs divided by their number, which equals the average the
            // matrix version maintains, up to rounding.
            return row_dot(&sums[a * d], &sums[c * d], d) / (size[a] * size[c]);
        },
        [&](std::size_t a, std::size_t p, const std::vector<char>&) {
            for (std::size_t i = 0; i < d; ++i) sums[a * d + i] += sums[p * d + i];
            size[a] += size[p];
        });
}

// Both versions apply the same linkage; the choice trades the matrix's memory against recomputing
// dot products over whole rows.
std::vector<Merge> cluster(std::span<const std::vector<float>> centred) {
    if (centred.size() <= kMatrixWindows) return cluster_with_matrix(centred);
    return cluster_with_sums(centred);
}

std::vector<std::size_t> cut_merges(std::size_t windows, std::span<const Merge> sorted, float threshold,
                                    unsigned max_speakers) {
    std::vector<std::size_t> parent(windows);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t i) {
        std::size_t r = i;
        while (parent[r] != r) r = parent[r];
        while (parent[i] != r) {
            const std::size_t next = parent[i];
            parent[i] = r;
            i = next;
        }
        return r;
    };
    // A limit of 0 acts as 1, which lets merging go on below the threshold until a single cluster
    // remains.
    const std::size_t floor = std::max<std::size_t>(max_speakers, 1);
    std::size_t clusters = windows;
    for (const Merge& m : sorted) {
        if (m.similarity < threshold && clusters <= floor) break;
        const std::size_t kept = root(m.kept);
        const std::size_t absorbed = root(m.absorbed);
        if (kept != absorbed) {
            parent[absorbed] = kept;
            --clusters;
        }
    }
    std::vector<std::size_t> labels(windows);
    for (std::size_t i = 0; i < windows; ++i) labels[i] = root(i);
    return labels;
}

// The ordered map makes the result sorted by label, which the binary searches over it depend on.
Centroids label_centroids(std::span<const std::size_t> labels, std::span<const std::vector<float>> centred) {
    std::map<std::size_t, std::vector<float>> sums;
    const std::size_t d = centred.empty() ? 0 : centred[0].size();
    for (std::size_t i = 0; i < labels.size() && i < centred.size(); ++i) {
        auto& sum = sums[labels[i]];
        sum.resize(d, 0.0f);
        for (std::size_t k = 0; k < d && k < centred[i].size(); ++k) sum[k] += centred[i][k];
    }
    Centroids out;
    for (auto& [label, sum] : sums) out.emplace_back(label, normalized_copy(std::move(sum)));
    return out;
}

float centroid_similarity(const Centroids& centroids, std::span<const std::vector<float>> centred, std::size_t window,
                          std::optional<std::size_t> label) {
    // The lowest float stands for "no such label", so a missing neighbour loses against any real
    // similarity.
    if (!label || window >= centred.size()) return kLowest;
    auto it = std::lower_bound(centroids.begin(), centroids.end(), *label,
                               [](const auto& entry, std::size_t l) { return entry.first < l; });
    if (it == centroids.end() || it->first != *label) return kLowest;
    return fbank::dot(centred[window], it->second);
}

// Moves clusters of fewer than four windows into the most similar larger one. Centroids and counts
// are taken once at the start, so the outcome does not depend on the order in which small clusters
// are handled.
void absorb_small_clusters(std::vector<std::size_t>& labels, std::span<const std::vector<float>> centred) {
    const Centroids centroids = label_centroids(labels, centred);
    std::map<std::size_t, std::size_t> counts;
    for (std::size_t l : labels) ++counts[l];
    std::vector<std::size_t> big;
    for (const auto& [l, c] : counts)
        if (c >= kBigCluster) big.push_back(l);
    // With no larger cluster to join, as on a short track, the labels stay as they are.
    if (big.empty()) return;
    auto centroid_of = [&](std::size_t l) -> const std::vector<float>& {
        return std::lower_bound(centroids.begin(), centroids.end(), l,
                                [](const auto& e, std::size_t x) { return e.first < x; })
            ->second;
    };
    for (const auto& [small, count] : counts) {
        if (count >= kBigCluster) continue;
        std::optional<std::size_t> best;
        float best_sim = kLowest;
        for (std::size_t b : big) {
            const float s = fbank::dot(centroid_of(small), centroid_of(b));
            if (!best || s >= best_sim) {
                best = b;
                best_sim = s;
            }
        }
        if (best && best_sim > kLeastReassign) relabel(labels, small, *best);
    }
}

// Dissolves labels whose longest unbroken run is under four windows, however many windows they
// have in total: ten scattered single windows are still transient. Each of their windows goes
// separately to the lasting label before or after it, whichever centroid is closer.
void absorb_transient_labels(std::vector<std::size_t>& labels, std::span<const Span> windows,
                             std::span<const std::vector<float>> centred) {
    const std::size_t n = labels.size();
    if (distinct_count(labels) < 2) return;
    std::map<std::size_t, std::size_t> longest;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && labels[j] == labels[i] && windows[j].start - windows[j - 1].end < kContiguous) ++j;
        longest[labels[i]] = std::max(longest[labels[i]], j - i);
        i = j;
    }
    std::set<std::size_t> transient;
    for (const auto& [l, run] : longest)
        if (run < kTransientRun) transient.insert(l);
    // If every label is transient, there is no lasting one to hand the windows to.
    if (transient.empty() || transient.size() == longest.size()) return;
    const Centroids centroids = label_centroids(labels, centred);
    // Windows of lasting labels never change in this pass, so the next one can be found once.
    std::vector<std::optional<std::size_t>> next_lasting(n + 1);
    for (std::size_t i = n; i-- > 0;) {
        next_lasting[i] = next_lasting[i + 1];
        if (i + 1 < n && !transient.count(labels[i + 1])) next_lasting[i] = labels[i + 1];
    }
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < n; ++i) {
        if (transient.count(labels[i])) {
            const std::optional<std::size_t> next = next_lasting[i];
            const float sp = centroid_similarity(centroids, centred, i, previous);
            const float sn = centroid_similarity(centroids, centred, i, next);
            // A tie goes to the earlier speaker. Before the first lasting label, previous is empty
            // and the next one wins.
            const std::optional<std::size_t> chosen = sp >= sn ? previous : next;
            if (chosen) labels[i] = *chosen;
        }
        if (!transient.count(labels[i])) previous = labels[i];
    }
}

// Repeatedly merges the two labels whose longer stretches of audio sound most alike, until the
// best pair falls below the threshold. Each round removes one label, so the loop ends. A label
// without a profile takes no part and survives.
void merge_by_profile(const Embedder& embed, std::vector<std::size_t>& labels, std::span<const Span> windows,
                      std::span<const float> samples, float threshold) {
    // A label's profile depends only on its own windows: it is kept until the label changes.
    std::map<std::size_t, std::optional<std::vector<float>>> profiles;
    for (;;) {
        const std::set<std::size_t> distinct(labels.begin(), labels.end());
        if (distinct.size() < 2) return;
        std::vector<std::pair<std::size_t, const std::vector<float>*>> present;
        for (std::size_t l : distinct) {
            auto it = profiles.find(l);
            if (it == profiles.end()) it = profiles.emplace(l, cluster_profile(embed, l, labels, windows, samples)).first;
            // The pointer stays valid while further profiles are added, because map nodes do not
            // move.
            if (it->second) present.emplace_back(l, &*it->second);
        }
        float best = kLowest;
        std::optional<std::pair<std::size_t, std::size_t>> pair;
        for (std::size_t i = 0; i < present.size(); ++i)
            for (std::size_t j = i + 1; j < present.size(); ++j) {
                const float s = fbank::dot(*present[i].second, *present[j].second);
                if (s > best) {
                    best = s;
                    pair = std::pair{present[i].first, present[j].first};
                }
            }
        SORVIK_DEBUG(logger(), "diarization: {} clusters, closest voice profiles {:.3}", distinct.size(), best);
        if (!pair || best < threshold) return;
        relabel(labels, pair->second, pair->first);
        // Both entries go: the surviving label now covers more windows, and the other no longer
        // exists.
        profiles.erase(pair->first);
        profiles.erase(pair->second);
    }
}

// Works in place from left to right, so a corrected window counts as the left neighbour of the
// next: A B A B A becomes all A.
void smooth_isolated(std::vector<std::size_t>& labels, std::span<const Span> windows) {
    for (std::size_t k = 1; k + 1 < labels.size(); ++k) {
        if (windows[k].start - windows[k - 1].end < kContiguous && windows[k + 1].start - windows[k].end < kContiguous &&
            labels[k - 1] == labels[k + 1] && labels[k - 1] != labels[k]) {
            labels[k] = labels[k - 1];
        }
    }
}

// Numbers speakers by first appearance, so it has to run after the last pass that changes labels;
// otherwise a vanished label could hold a number.
std::vector<std::size_t> speaker_order(std::span<const std::size_t> labels) {
    std::vector<std::size_t> order;
    std::set<std::size_t> seen;
    for (std::size_t l : labels)
        if (seen.insert(l).second) order.push_back(l);
    return order;
}

std::optional<std::vector<float>> embed_ranges(const Embedder& embed, std::span<const float> samples,
                                               std::span<const std::pair<double, double>> ranges) {
    double total = 0.0;
    for (const auto& [start, end] : ranges) total += end - start;
    std::vector<float> buffer;
    double since_taken = 0.0;
    bool spread = total > kRangeSecs;
    for (const auto& [start, end] : ranges) {
        if (!buffer.empty() && spread) {
            since_taken += end - start;
            if (since_taken < total / kRangeSecs) continue;
        }
        since_taken = 0.0;
        const auto part = slice(samples, start, end);
        buffer.insert(buffer.end(), part.begin(), part.end());
        // Checked after a whole range is added, so the audio may run past 40 s.
        if (buffer.size() >= kRangeSamples) break;
    }
    if (buffer.size() < kLeastRangeSamples) return std::nullopt;
    return embed_quietly(embed, buffer);
}

std::optional<std::vector<float>> cluster_profile(const Embedder& embed, std::size_t label,
                                                  std::span<const std::size_t> labels, std::span<const Span> windows,
                                                  std::span<const float> samples) {
    std::vector<const Span*> selected;
    const std::size_t count = std::min(labels.size(), windows.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] != label) continue;
        // Skips windows that overlap the last one taken, so no audio is repeated: of 0–2,
        // 0.75–2.75, 1.5–3.5 and 2.25–4.25 the first and last remain. This needs the windows in
        // time order.
        if (!selected.empty() && windows[i].start < selected.back()->end) continue;
        selected.push_back(&windows[i]);
    }
    if (selected.size() > kProfileWindows) {
        // Thins evenly over the whole track instead of keeping the first twenty: 50 windows give a
        // step of 2.5 and the positions 0, 2, 5, 7 and so on up to 47.
        const double step = static_cast<double>(selected.size()) / static_cast<double>(kProfileWindows);
        std::vector<const Span*> kept;
        for (std::size_t k = 0; k < kProfileWindows; ++k)
            kept.push_back(selected[static_cast<std::size_t>(static_cast<double>(k) * step)]);
        selected = std::move(kept);
    }
    std::vector<float> buffer;
    for (const Span* w : selected) {
        const auto part = slice(samples, w->start, w->end);
        buffer.insert(buffer.end(), part.begin(), part.end());
    }
    if (buffer.size() < kLeastProfileSamples) return std::nullopt;
    return embed_quietly(embed, buffer);
}

std::optional<std::vector<float>> embed_ranges(const Diarizer& diarizer, std::span<const float> samples,
                                               std::span<const std::pair<double, double>> ranges) {
    return embed_ranges(model_embedder(diarizer), samples, ranges);
}

std::optional<std::vector<float>> cluster_profile(const Diarizer& diarizer, std::size_t label,
                                                  std::span<const std::size_t> labels, std::span<const Span> windows,
                                                  std::span<const float> samples) {
    return cluster_profile(model_embedder(diarizer), label, labels, windows, samples);
}

std::vector<DiarizedSpeaker> diarize(const Diarizer& diarizer, std::vector<EngineSegment>& segments,
                                     std::span<const float> samples, unsigned max_speakers, std::string_view prefix) {
    return diarize(model_embedder(diarizer), segments, samples, max_speakers, prefix);
}

std::vector<DiarizedSpeaker> diarize(const Embedder& embed, std::vector<EngineSegment>& segments,
                                     std::span<const float> samples, unsigned max_speakers, std::string_view prefix) {
    if (segments.empty()) return {};
    const double track_secs = static_cast<double>(samples.size()) / kSamplesPerSecond;
    const std::vector<Span> candidates = analysis_windows(speech_spans(segments), track_secs);

    struct Embedded {
        Span span;
        std::vector<float> embedding;
    };
    std::vector<Embedded> embedded;
    for (const Span& w : candidates) {
        // A cancelled job stops here; its own checkpoints report it.
        if (!activity::checkpoint_current()) break;
        const auto part = slice(samples, w.start, w.end);
        if (part.size() <= kLeastWindowSamples) continue;
        auto e = embed(part);
        // Windows that fail to embed are dropped here, so everything later is indexed by the
        // embedded windows and not by the candidates.
        if (e) embedded.push_back({w, std::move(*e)});
    }
    std::stable_sort(embedded.begin(), embedded.end(),
                     [](const Embedded& a, const Embedded& b) { return a.span.mid() < b.span.mid(); });

    // With fewer than two embeddings there is nothing to compare: the whole track goes to speaker
    // 1, whose seconds are the summed segment lengths and not a window count.
    if (embedded.size() < 2) {
        const std::string label = fmt::format("{}1", prefix);
        std::vector<std::pair<double, double>> ranges;
        double secs = 0.0;
        for (auto& s : segments) {
            s.speaker = label;
            ranges.emplace_back(s.start, s.end);
            secs += s.end - s.start;
        }
        return {DiarizedSpeaker{label, embed_ranges(embed, samples, ranges), secs}};
    }

    std::vector<Span> windows;
    std::vector<std::vector<float>> raw;
    windows.reserve(embedded.size());
    raw.reserve(embedded.size());
    for (auto& e : embedded) {
        windows.push_back(e.span);
        raw.push_back(std::move(e.embedding));
    }
    embedded.clear();
    std::vector<float> mean;
    const std::vector<std::vector<float>> centred = centre(raw, mean);
    raw.clear();
    // Releases the uncentred embeddings before clustering allocates its own tables.
    raw.shrink_to_fit();

    const float threshold = threshold_from_env("SORVIK_DIAR_THRESHOLD", kDefaultThreshold);
    std::vector<Merge> merges = cluster(centred);
    // cut_merges stops at the first weak merge, so it depends on this falling order.
    std::stable_sort(merges.begin(), merges.end(),
                     [](const Merge& a, const Merge& b) { return a.similarity > b.similarity; });
    if (logger()->should_log(spdlog::level::debug)) {
        std::vector<std::string> weakest;
        for (std::size_t i = 0; i < merges.size() && i < kWeakestLogged; ++i)
            weakest.push_back(fmt::format("{:.3}", merges[merges.size() - 1 - i].similarity));
        SORVIK_DEBUG(logger(), "diarization: {} windows; weakest merges (top of dendrogram): {}", windows.size(),
                     fmt::join(weakest, " "));
    }
    // The speaker limit is applied only here; the passes that follow can just lower the count.
    std::vector<std::size_t> labels = cut_merges(windows.size(), merges, threshold, max_speakers);
    absorb_small_clusters(labels, centred);
    absorb_transient_labels(labels, windows, centred);
    merge_by_profile(embed, labels, windows, samples,
                     threshold_from_env("SORVIK_DIAR_PROFILE", kDefaultProfileThreshold));
    smooth_isolated(labels, windows);
    const std::vector<std::size_t> order = speaker_order(labels);

    // The fields refer to local vectors and the caller's samples, so this is valid only during the
    // call below.
    BoundaryInput in;
    in.windows = windows;
    in.labels = labels;
    in.centred = centred;
    in.mean = mean;
    in.speaker_order = order;
    in.prefix = prefix;
    in.embed = &embed;
    in.samples = samples;
    segments = assign_speakers(segments, in);

    std::vector<DiarizedSpeaker> speakers;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Seconds and profile come from the window labels, not from the word boundaries the
        // assignment may have moved.
        const auto count = static_cast<double>(std::count(labels.begin(), labels.end(), order[i]));
        speakers.push_back({fmt::format("{}{}", prefix, i + 1), cluster_profile(embed, order[i], labels, windows, samples),
                            count * kSecsPerWindow});
    }
    return speakers;
}

}  // namespace sorvik::transcribe::diarize
