/*
 * Gives each transcribed word a speaker label and cuts the segments where the speaker changes.
 * Words take the label of the nearest diarization window; then very short runs are merged away,
 * changes are moved to nearby sentence ends, and the sentences beside each change are compared
 * with the two voices. Only then are the segments rebuilt with numbered speakers. The steps share
 * one flat list of words and a parallel list of labels, which they change in place, so both must
 * keep their length and order. The voice check builds on the sentence step, as it measures whole
 * sentences around a change.
 */
#include "transcribe/boundaries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace sorvik::transcribe::diarize {
namespace {

// A run is a flicker only when both limits hold: at most this many words, and less than
// kFlickerSecs from its first word's start to its last word's end.
constexpr std::size_t kFlickerWords = 2;
constexpr double kFlickerSecs = 0.6;
constexpr std::size_t kSentenceReach = 3;
constexpr std::size_t kSpanWords = 8;
constexpr double kShortestSpan = 0.25;
constexpr double kLongestSpan = 3.5;
constexpr double kWidenTo = 0.8;
constexpr std::size_t kLeastSpanSamples = 4000;
// How much closer the other voice must be before a sentence changes sides; near-ties keep their
// label.
constexpr float kCurrentMargin = 0.05f;
constexpr double kLeastSplitLength = 0.1;

struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last word
};

// `from` must be the first word of a run: the search does not look back, so a start inside a run
// would make it seem shorter.
std::vector<Run> runs_from(const std::vector<std::size_t>& labels, std::size_t from) {
    std::vector<Run> runs;
    for (std::size_t i = from; i < labels.size();) {
        std::size_t j = i + 1;
        while (j < labels.size() && labels[j] == labels[i]) ++j;
        runs.push_back({i, j});
        i = j;
    }
    return runs;
}

// The binary search needs the centroids in ascending order of label. The pointer returned points
// into `centroids` and is valid only as long as that is.
const std::vector<float>* centroid_of(const Centroids& centroids, std::size_t label) {
    auto it = std::lower_bound(centroids.begin(), centroids.end(), label,
                               [](const auto& e, std::size_t l) { return e.first < l; });
    if (it == centroids.end() || it->first != label) return nullptr;
    return &it->second;
}

// Being set is what counts, not the value: "0" turns the output on as well. A value that is not
// valid UTF-8 counts as unset.
bool debug_boundary() {
    const char* v = std::getenv("SORVIK_DEBUG_BOUNDARY");
    return v != nullptr && base::is_valid_utf8(v);
}

}  // namespace

// Looks at the very end of the text, so a blank or a closing quote after the full stop makes the
// answer no.
bool ends_sentence(std::string_view text) {
    for (std::string_view end : {".", "?", "!", "\u3002", "\u2026", "\uff01", "\uff1f"})
        if (text.ends_with(end)) return true;
    return false;
}

// `mids` must be ascending. A tie goes to the earlier window: with mids 1.0 and 2.0, t = 1.5 gives
// 0. Empty `mids` also give 0, so the result is an index only when there is a window.
std::size_t nearest_window(std::span<const double> mids, double t) {
    const std::size_t c = static_cast<std::size_t>(std::lower_bound(mids.begin(), mids.end(), t) - mids.begin());
    if (c == 0) return 0;
    if (c == mids.size()) return mids.size() - 1;
    return mids[c] - t >= t - mids[c - 1] ? c - 1 : c;
}

void remove_flickers(std::vector<std::size_t>& labels, std::span<const EngineWord> words) {
    // Changing a run merges it into a longer neighbour, so no run before that neighbour can
    // become a flicker: each search resumes at the neighbour's first word.
    std::size_t from = 0;
    for (;;) {
        const std::vector<Run> runs = runs_from(labels, from);
        if (from == 0 && runs.size() < 2) return;
        std::optional<std::size_t> found;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            if (run.end - run.begin <= kFlickerWords && words[run.end - 1].end - words[run.begin].start < kFlickerSecs) {
                found = r;
                break;
            }
        }
        if (!found) return;
        const Run run = runs[*found];
        std::size_t take = 0;
        // The speaker before wins; the one after is taken only for a run at the very start. Labels
        // 0 0 0 1 0 0 with a short fourth word become all 0.
        if (run.begin > 0) {
            take = labels[run.begin - 1];
        } else if (run.end < labels.size()) {
            take = labels[run.end];
        } else {
            return;  // a single run: nothing to join
        }
        std::fill(labels.begin() + static_cast<std::ptrdiff_t>(run.begin), labels.begin() + static_cast<std::ptrdiff_t>(run.end), take);
        // The start of the run before it (or 0), which the changed words now belong to.
        std::size_t start = run.begin;
        while (start > 0 && labels[start - 1] == take) --start;
        from = start;
    }
}

// Moves each change of label to the nearest place, up to three words away, where the word before
// it ends a sentence; without one the change stays put.
void move_to_sentence_ends(std::vector<std::size_t>& labels, std::span<const EngineWord> words) {
    const std::size_t w = labels.size();
    for (std::size_t b = 1; b < w;) {
        if (labels[b] == labels[b - 1]) {
            ++b;
            continue;
        }
        const std::size_t old_label = labels[b - 1];
        const std::size_t new_label = labels[b];
        // The limits 1 and w - 1 leave at least one word on each side of the change.
        const std::size_t lo = std::max<std::size_t>(b >= kSentenceReach ? b - kSentenceReach : 0, 1);
        const std::size_t hi = std::min(b + kSentenceReach, w - 1);
        std::optional<std::size_t> best;
        for (std::size_t c = lo; c <= hi; ++c) {
            if (!ends_sentence(words[c - 1].text)) continue;
            const std::size_t dist = c > b ? c - b : b - c;
            const std::size_t best_dist = best ? (*best > b ? *best - b : b - *best) : w;
            // The strict comparison lets the earlier place win a tie. For a change at 5 with
            // sentences ending at words 2 and 6, places 3 and 7 are both two away; 3 is taken, and
            // words 3 and 4 get the new label.
            if (!best || dist < best_dist) best = c;
        }
        if (!best) {
            ++b;
            continue;
        }
        const std::size_t c = *best;
        if (c < b) std::fill(labels.begin() + static_cast<std::ptrdiff_t>(c), labels.begin() + static_cast<std::ptrdiff_t>(b), new_label);
        if (c > b) std::fill(labels.begin() + static_cast<std::ptrdiff_t>(b), labels.begin() + static_cast<std::ptrdiff_t>(c), old_label);
        // Goes on behind both the old and the new place, so a change just settled is not taken up
        // again.
        b = std::max(b, c) + 1;
    }
}

// `in.labels` runs parallel to `in.windows`, whose middles must be ascending for nearest_window.
// The result keeps the order of `segments` but can hold more of them, since one with several
// speakers is split.
std::vector<EngineSegment> assign_speakers(const std::vector<EngineSegment>& segments, const BoundaryInput& in) {
    std::vector<EngineWord> words;
    for (const auto& s : segments) words.insert(words.end(), s.words.begin(), s.words.end());
    const std::size_t w = words.size();

    std::vector<double> mids;
    mids.reserve(in.windows.size());
    for (const Span& win : in.windows) mids.push_back(win.mid());

    std::vector<std::size_t> labels(w);
    // The middle of the word decides, so a word reaching over two windows goes to the one nearer
    // its centre.
    for (std::size_t i = 0; i < w; ++i) labels[i] = in.labels[nearest_window(mids, (words[i].start + words[i].end) / 2.0)];

    remove_flickers(labels, words);
    move_to_sentence_ends(labels, words);

    // Voice check: the sentences on both sides of each change against the two voices.
    const Centroids centroids = label_centroids(in.labels, in.centred);
    for (std::size_t b = 1; b < w; ++b) {
        if (labels[b] == labels[b - 1]) continue;
        const std::size_t old_label = labels[b - 1];
        const std::size_t new_label = labels[b];
        const auto* old_centroid = centroid_of(centroids, old_label);
        const auto* new_centroid = centroid_of(centroids, new_label);
        if (old_centroid == nullptr || new_centroid == nullptr) continue;

        std::size_t a_first = 0;
        // The search starts at word b - 2. Word b - 1 often ends a sentence itself, and counting
        // it would leave this side empty. With sentences ending at words 3 and 7 and a change at
        // 8, the side is words 4 to 7.
        for (std::size_t q = b - 1; q-- > 0;) {
            if (ends_sentence(words[q].text)) {
                a_first = q + 1;
                break;
            }
        }
        std::size_t b_last = w - 1;
        for (std::size_t e = b; e < w; ++e) {
            if (ends_sentence(words[e].text)) {
                b_last = e;
                break;
            }
        }
        struct Side {
            std::size_t first, last, own, other;
            const std::vector<float>*own_c, *other_c;
        };
        const Side sides[] = {{a_first, b - 1, old_label, new_label, old_centroid, new_centroid},
                              {b, b_last, new_label, old_label, new_centroid, old_centroid}};
        for (const Side& side : sides) {
            if (side.last - side.first + 1 > kSpanWords) continue;
            const double start = words[side.first].start;
            const double end = words[side.last].end;
            const double duration = end - start;
            // Written as a negated range so that a duration that is not a number is refused too.
            if (!(duration >= kShortestSpan && duration <= kLongestSpan)) continue;
            if (in.embed == nullptr) continue;
            // Short sentences get extra sound on both sides: 0.3 s is widened by 0.25 s each way
            // to 0.8 s, while 0.8 s or more stays as it is.
            const double margin = std::max((kWidenTo - duration) / 2.0, 0.0);
            const std::size_t from = sample_index(std::max(start - margin, 0.0), in.samples.size());
            const std::size_t to = sample_index(end + margin, in.samples.size());
            // The first test keeps the unsigned subtraction in the second from wrapping.
            if (to <= from || to - from <= kLeastSpanSamples) continue;
            auto embedded = (*in.embed)(in.samples.subspan(from, to - from));
            // A failed embedding leaves the labels as they are; the check can only improve on
            // them, never stop the run.
            if (!embedded) continue;
            std::vector<float> e(std::min(embedded->size(), in.mean.size()));
            // The centroids come from centred embeddings, so the same mean is taken off here
            // before the two are compared.
            for (std::size_t i = 0; i < e.size(); ++i) e[i] = (*embedded)[i] - in.mean[i];
            fbank::normalize(e);
            const float own = fbank::dot(e, *side.own_c);
            const float other = fbank::dot(e, *side.other_c);
            if (debug_boundary()) {
                std::string text;
                for (std::size_t i = side.first; i <= side.last; ++i) text += words[i].text;
                const double gap_before = side.first == 0 ? -1.0 : start - words[side.first - 1].end;
                const double gap_after = side.last + 1 >= w ? -1.0 : words[side.last + 1].start - end;
                fmt::print(stderr, "boundary {} cur={} other={} dur={:.2} gap_before={:.2} gap_after={:.2} cur_sim={:.3} other_sim={:.3}\n",
                           text, side.own, side.other, duration, gap_before, gap_after, own, other);
            }
            // With own 0.60, another voice at 0.64 changes nothing, while 0.66 moves the whole
            // sentence to it, including words that had a third label.
            if (other > own + kCurrentMargin) {
                std::fill(labels.begin() + static_cast<std::ptrdiff_t>(side.first),
                          labels.begin() + static_cast<std::ptrdiff_t>(side.last + 1), side.other);
                // Once the earlier side has changed, the two labels compared no longer meet at
                // this place, so the later side is not tried.
                break;
            }
        }
    }

    std::map<std::size_t, std::size_t> number;
    // Speakers are numbered from 1 by their place in speaker_order: with {2, 0}, label 2 becomes 1
    // and label 0 becomes 2. A label not listed there gets 0.
    for (std::size_t i = 0; i < in.speaker_order.size(); ++i) number[in.speaker_order[i]] = i + 1;
    auto speaker_text = [&](std::size_t label) {
        auto it = number.find(label);
        return fmt::format("{}{}", in.prefix, it == number.end() ? 0 : it->second);
    };

    std::vector<EngineSegment> out;
    std::size_t next_word = 0;
    for (const auto& seg : segments) {
        if (seg.words.empty()) {
            // Without words, the label whose windows cover most of the segment wins. The map is
            // ordered and the comparison strict, so equal cover goes to the lower label. With no
            // overlap the nearest window decides, and with no windows label 0 stays.
            std::map<std::size_t, double> overlap;
            for (std::size_t i = 0; i < in.windows.size(); ++i) {
                const double o = std::min(seg.end, in.windows[i].end) - std::max(seg.start, in.windows[i].start);
                if (o > 0) overlap[in.labels[i]] += o;
            }
            std::size_t label = 0;
            if (!overlap.empty()) {
                double most = -1.0;
                for (const auto& [l, total] : overlap)
                    if (total > most) {
                        most = total;
                        label = l;
                    }
            } else if (!mids.empty()) {
                label = in.labels[nearest_window(mids, (seg.start + seg.end) / 2.0)];
            }
            EngineSegment copy = seg;
            copy.speaker = speaker_text(label);
            out.push_back(std::move(copy));
            continue;
        }
        // `labels` and `words` were filled in segment order, so counting on by each segment's
        // words finds its part again. Segments without words take up no places.
        const std::size_t first = next_word;
        const std::size_t last = first + seg.words.size();  // one past
        next_word = last;
        std::vector<Run> runs;
        for (std::size_t i = first; i < last;) {
            std::size_t j = i + 1;
            while (j < last && labels[j] == labels[i]) ++j;
            runs.push_back({i, j});
            i = j;
        }
        // A segment with one speaker is copied whole, so its text stays exactly as it was instead
        // of being put together from words.
        if (runs.size() == 1) {
            EngineSegment copy = seg;
            copy.speaker = speaker_text(labels[first]);
            out.push_back(std::move(copy));
            continue;
        }
        for (const Run& run : runs) {
            std::string text;
            // Words are joined without a separator, so the blanks between them must be part of
            // their texts.
            for (std::size_t i = run.begin; i < run.end; ++i) text += words[i].text;
            const std::string_view trimmed = base::trim_unicode_space(text);
            if (trimmed.empty()) continue;
            EngineSegment part;
            part.text = std::string(trimmed);
            part.words.assign(words.begin() + static_cast<std::ptrdiff_t>(run.begin), words.begin() + static_cast<std::ptrdiff_t>(run.end));
            part.start = words[run.begin].start;
            // Gives a piece whose words have no length at least 0.1 s: a start and end of 5.0
            // become 5.0 to 5.1.
            part.end = std::max(words[run.end - 1].end, part.start + kLeastSplitLength);
            part.speaker = speaker_text(labels[run.begin]);
            // A split piece carries only what is set here, so a new field of EngineSegment has to
            // be copied here as well; the unsplit copies above take it along by themselves.
            part.lang = seg.lang;
            part.confidence = seg.confidence;
            out.push_back(std::move(part));
        }
    }
    return out;
}

}  // namespace sorvik::transcribe::diarize
