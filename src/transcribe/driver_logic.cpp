/*
 * Works out, from its arguments alone, the split into threads and workers, the samples of a speech
 * chunk, the language carried between chunks and the progress text. No function keeps state: the
 * language tally belongs to the caller, who must pass the same map again for it to build up.
 * is_decoded_chunk and chunk_samples share one conversion from seconds to indexes, so they
 * truncate alike.
 */
#include "transcribe/detail/driver_logic.hpp"
#include "audio/speech.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace sorvik::transcribe::whisper::detail {

std::optional<std::uint64_t> parse_worker_count(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tested before multiplying, so n * 10 + d cannot wrap: after 1844674407370955161 a
        // further 5 still fits, while a 6 gives nothing.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// An explicit thread setting wins over everything else and leaves one worker. Without a GPU, 16
// physical cores, 8 GiB available and no wanted count give 16 / 8 = 2 workers, under the memory
// cap of 7, and 16 threads.
ThreadPlan plan_threads(std::uint64_t threads_setting, bool uses_gpu, const MachineFacts& machine,
                        std::optional<std::uint64_t> wanted_workers) {
    if (threads_setting > 0) return {.threads = threads_setting, .workers = 1};
    const std::uint64_t logical = machine.logical == 0 ? 4 : machine.logical;
    if (uses_gpu) return {.threads = std::min<std::uint64_t>(logical, 8), .workers = 1};
    const std::uint64_t cores = machine.physical ? *machine.physical : logical;
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    // Whole GiB available less one, but at least 1, so the cap cannot bring the workers down to
    // zero; a reading of 0 bytes allows 3.
    const std::uint64_t memory_cap =
        machine.available_bytes == 0 ? 3 : std::max<std::uint64_t>(machine.available_bytes / kGiB, 2) - 1;
    const std::uint64_t wanted = wanted_workers ? *wanted_workers : cores / 8;
    const std::uint64_t workers = wanted == 0 ? 1 : std::min(wanted, memory_cap);
    return {.threads = std::max(cores, workers), .workers = workers};
}

namespace {
std::size_t position(double seconds, std::size_t count) {
    if (!(seconds > 0)) return 0;
    const double at = std::floor(seconds * audio::kSpeechRateHz);
    return at >= double(count) ? count : std::size_t(at);
}
}  // namespace

bool is_decoded_chunk(const vad::SpeechRegion& chunk, std::size_t sample_count) {
    // The start is clamped to half the index range, not to the track, so adding 1600 cannot wrap;
    // a chunk starting past the end of the track fails the comparison.
    return position(chunk.start, std::numeric_limits<std::size_t>::max() / 2) + 1600 <
           position(chunk.end, sample_count);
}

std::span<const float> chunk_samples(std::span<const float> samples, double start, double end) {
    const std::size_t from = position(start, samples.size());
    // An end before the start gives an empty span instead of an unsigned length that wraps.
    const std::size_t to = std::max(from, position(end, samples.size()));
    return samples.subspan(from, to - from);
}

// A confident winner must also hold a fifth of the tallied time. With 100 s of en, a 10 s chunk of
// de at 0.9 has 10 of 110 s, so current becomes en; a 30 s chunk would have 30 of 130 s and switch
// it to de.
void carry_language(std::optional<std::string>& current, std::map<std::string, double>& seconds_by_language,
                    const std::optional<std::pair<std::string, float>>& winner, double seconds) {
    if (!winner) return;
    const auto& [lang, p] = *winner;
    if (p >= 0.5f) seconds_by_language[lang] += seconds;
    double total = 0;
    for (const auto& [_, s] : seconds_by_language) total += s;
    if (total != 0) {
        const auto own = seconds_by_language.find(lang);
        const double own_seconds = own == seconds_by_language.end() ? 0.0 : own->second;
        if (p >= 0.8f && own_seconds >= 0.2 * total) {
            current = lang;
        } else if (!seconds_by_language.empty()) {
            current = std::max_element(seconds_by_language.begin(), seconds_by_language.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; })
                          ->first;
        }
    } else if (p >= 0.4f) {
        current = lang;
    }
}

std::optional<std::vector<float>> language_softmax(std::span<const float> logits) {
    if (logits.empty()) return std::nullopt;
    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<float> probs(logits.size());
    double sum = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        // Subtracting the largest logit keeps the exponents at or below 0, so exp cannot overflow.
        // A NaN logit or an infinite top makes the sum NaN, which the test below turns into no
        // result.
        probs[i] = std::exp(logits[i] - top);
        sum += probs[i];
    }
    if (!(sum > 0)) return std::nullopt;
    for (auto& p : probs) p = float(p / sum);
    return probs;
}

// Equal totals go to the language that sorts first, because max_element keeps the first maximum of
// the ordered map.
std::optional<std::string> dominant_language(std::span<const TimedLanguage> windows) {
    std::map<std::string, double> seconds;
    for (const auto& w : windows)
        if (w.lang) seconds[*w.lang] += w.end - w.start;
    if (seconds.empty()) return std::nullopt;
    return std::max_element(seconds.begin(), seconds.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

std::chrono::nanoseconds active_elapsed(std::chrono::nanoseconds wall, std::uint64_t paused_ms_now,
                                        std::uint64_t paused_ms_at_start) {
    const auto w = std::max(wall, std::chrono::nanoseconds{0});
    const std::chrono::nanoseconds paused =
        paused_ms_now > paused_ms_at_start ? std::chrono::milliseconds(paused_ms_now - paused_ms_at_start)
                                           : std::chrono::nanoseconds{0};
    return std::max(w - paused, std::chrono::nanoseconds{0});
}

std::string eta_label(std::chrono::nanoseconds elapsed, double done, double total) {
    constexpr std::string_view kStage = "Transcribing";
    if (!(done > 0) || !(done < total)) return std::string(kStage);
    const double s = std::chrono::duration<double>(elapsed).count();
    if (s < 20) return std::string(kStage);
    // Assumes the average pace so far holds: 100 of 400 done in 60 s leaves 180 s, shown as 3 min.
    const double remaining = (total - done) * s / done;
    if (remaining < 60) return fmt::format("{} (less than a minute left)", kStage);
    return fmt::format("{} (about {} min left)", kStage, std::uint64_t(std::round(remaining / 60)));
}

}  // namespace sorvik::transcribe::whisper::detail
