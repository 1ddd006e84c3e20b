/*
 * Finds speech by loudness and plans the chunks in which a track is transcribed. Samples become
 * decibel frames in level_envelope, speech_segments turns the frames above a threshold into
 * regions, and plan_chunks pads, merges, groups and splits those regions. plan_chunks needs the
 * same samples and rate the regions were made from, because quietest_cut goes back to the samples
 * to place a cut inside long speech.
 */
#include "transcribe/vad.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace sorvik::transcribe {

std::vector<float> level_envelope(std::span<const float> samples, std::size_t frame_len) {
    std::vector<float> levels;
    // A frame length of 0 would keep the loop below from advancing.
    if (frame_len == 0) frame_len = 1;
    levels.reserve(samples.size() / frame_len + 1);
    for (std::size_t i = 0; i < samples.size(); i += frame_len) {
        const std::size_t n = std::min(frame_len, samples.size() - i);
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += double(samples[i + k]) * double(samples[i + k]);
        // Dividing by the real count keeps a short last frame comparable; the added 1e-10 keeps
        // log10 away from 0 and puts digital silence at -100 dB.
        levels.push_back(float(10.0 * std::log10(sum / double(n) + 1e-10)));
    }
    return levels;
}

}  // namespace sorvik::transcribe

namespace sorvik::transcribe::vad {

namespace {

constexpr double kShortestRegion = 0.2;
constexpr double kShortestChunk = 0.3;

// Where to cut the group [from, ...] that is longer than `longest`: the centre of the quietest
// 0.2 s window between 60 % and 100 % of the allowed length, the earliest on ties.
double quietest_cut(std::span<const float> samples, std::size_t rate, double from, double longest) {
    // At 16 kHz the window is 3200 samples and moves by 1600, so neighbouring windows overlap by
    // half.
    const std::size_t window = std::size_t(std::floor(0.2 * double(rate)));
    const std::size_t step = std::max<std::size_t>(window / 2, 1);
    const std::size_t half = window / 2;
    const auto begin = std::size_t(std::max(0.0, std::floor((from + 0.6 * longest) * double(rate))));
    const auto limit = std::min(samples.size(), std::size_t(std::max(0.0, std::floor((from + longest) * double(rate)))));
    std::optional<std::size_t> best;
    float best_sum = 0.0f;
    for (std::size_t pos = begin; pos + window <= limit; pos += step) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < window; ++k) sum += samples[pos + k] * samples[pos + k];
        // The windows are equally long, so plain sums compare like averages; the strict test keeps
        // the earliest of equals.
        if (!best || sum < best_sum) {
            best = pos;
            best_sum = sum;
        }
    }
    // No window fits when the samples end too early; the full allowed length still moves the
    // caller's loop forward.
    if (!best) return from + longest;
    return double(*best + half) / double(rate);
}

}  // namespace

std::vector<SpeechRegion> speech_segments(std::span<const float> samples, std::size_t sample_rate) {
    const std::size_t frame = std::max<std::size_t>(sample_rate * 30 / 1000, 1);
    const std::vector<float> levels = level_envelope(samples, frame);
    std::vector<SpeechRegion> out;
    const std::size_t m = levels.size();
    if (m == 0) return out;

    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // Using m - 1 keeps the index in range: 11 frames give positions 2 and 9 of the sorted levels.
    const float noise = sorted[std::size_t(0.2f * float(m - 1))];
    const float loud = sorted[std::size_t(0.9f * float(m - 1))];
    // With noise at -60 and loud at -20 the candidates are -54, -46 and -55, so -46 applies. A
    // track of even level gets a threshold 6 dB or more above itself and yields no region.
    const float threshold = std::max({noise + 6.0f, noise + 0.35f * (loud - noise), -55.0f});

    const auto at = [&](std::size_t k) { return double(k * frame) / double(sample_rate); };
    std::optional<std::size_t> open;
    const auto close = [&](std::size_t end_frame) {
        const SpeechRegion r{at(*open), at(end_frame)};
        if (r.end - r.start >= kShortestRegion) out.push_back(r);
        open.reset();
    };
    for (std::size_t k = 0; k < m; ++k) {
        const bool speech = levels[k] > threshold;
        if (speech && !open) open = k;
        if (!speech && open) close(k);
    }
    // Speech that runs to the end closes at frame m, which can lie a fraction of a frame past the
    // last sample.
    if (open) close(m);
    return out;
}

std::vector<SpeechRegion> plan_chunks(const std::vector<SpeechRegion>& regions, std::span<const float> samples,
                                      std::size_t sample_rate, double track_seconds, double merge_gap,
                                      double padding, double longest_chunk) {
    std::vector<SpeechRegion> merged;
    for (const auto& r : regions) {
        const SpeechRegion padded{std::max(r.start - padding, 0.0), std::min(r.end + padding, track_seconds)};
        // The gap is measured after padding: with 0.25 s padding and a 1.0 s gap, pauses of up to
        // 1.5 s are bridged.
        if (!merged.empty() && padded.start - merged.back().end <= merge_gap) {
            merged.back().end = std::max(merged.back().end, padded.end);
        } else {
            merged.push_back(padded);
        }
    }

    std::vector<SpeechRegion> plan;
    for (const auto& whole : merged) {
        if (whole.end - whole.start <= kShortestChunk) continue;

        std::vector<SpeechRegion> groups;
        std::optional<SpeechRegion> group;
        // Groups are built from the unpadded regions so that splits fall into pauses. With a limit
        // of 28 s, speech at 0-10, 11-25 and 26-40 gives the groups 0-25 and 26-40.
        for (const auto& r : regions) {
            if (!(r.end > whole.start && r.start < whole.end)) continue;
            const SpeechRegion clipped{std::max(r.start, whole.start), std::min(r.end, whole.end)};
            if (!group) {
                group = clipped;
            } else if (clipped.end - group->start <= longest_chunk) {
                group->end = clipped.end;
            } else {
                groups.push_back(*group);
                group = clipped;
            }
        }
        if (group) groups.push_back(*group);
        if (groups.empty()) groups.push_back(whole);
        // Only the outer edges get their padding back. That can push a group over the limit, so
        // the length is checked again below.
        groups.front().start = whole.start;
        groups.back().end = whole.end;

        for (auto [from, to] : groups) {
            while (to - from > longest_chunk) {
                const double cut = quietest_cut(samples, sample_rate, from, longest_chunk);
                plan.push_back({from, cut});
                from = cut;
            }
            // A remainder of 0.3 s or less after the last cut is dropped.
            if (to - from > kShortestChunk) plan.push_back({from, to});
        }
    }
    return plan;
}

}  // namespace sorvik::transcribe::vad
