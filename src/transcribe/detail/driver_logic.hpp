// The pure decisions of the local transcription driver and its parallel decoding run, apart
// from the engine so that tests can drive them with tables: threads and workers, which chunks
// are worth decoding, a worker's language belief, the dominant language and the time-left label.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/vad.hpp"

namespace sorvik::transcribe::whisper::detail {

// SORVIK_WHISPER_WORKERS as an unsigned decimal ("+" allowed in front, digits only); anything
// else, an empty value or one beyond 64 bits counts as unset.
std::optional<std::uint64_t> parse_worker_count(std::optional<std::string_view> value);

struct MachineFacts {
    unsigned logical = 0;                  // 0: the system did not say
    std::optional<unsigned> physical;      // physical cores, when known
    std::uint64_t available_bytes = 0;     // free physical memory; 0 when unreadable
};

struct ThreadPlan {
    std::uint64_t threads = 1;
    std::uint64_t workers = 1;
    bool operator==(const ThreadPlan&) const = default;
};

ThreadPlan plan_threads(std::uint64_t threads_setting, bool uses_gpu, const MachineFacts& machine,
                        std::optional<std::uint64_t> wanted_workers);

// A chunk is decoded only when it holds more than 1,600 samples (0.1 s) of the track.
bool is_decoded_chunk(const vad::SpeechRegion& chunk, std::size_t sample_count);
// The samples of [start, end] seconds, times truncated to positions, clamped to the track.
std::span<const float> chunk_samples(std::span<const float> samples, double start, double end);

// What a worker believes the next chunk's language is, after a chunk of `seconds` whose
// allowed winner was `winner` (absent: the belief stays). `seconds_by_language` is the worker's
// running tally.
void carry_language(std::optional<std::string>& current, std::map<std::string, double>& seconds_by_language,
                    const std::optional<std::pair<std::string, float>>& winner, double seconds);

// Probabilities from language-token logits: a softmax, or none when the sum is not above 0.
std::optional<std::vector<float>> language_softmax(std::span<const float> logits);

struct TimedLanguage {
    std::optional<std::string> lang;
    double start = 0.0;
    double end = 0.0;
};
// The language with the most seconds over the windows (windows without one skipped).
std::optional<std::string> dominant_language(std::span<const TimedLanguage> windows);

// Active time of a run: wall time minus the job's pause time since the run began, never negative.
std::chrono::nanoseconds active_elapsed(std::chrono::nanoseconds wall, std::uint64_t paused_ms_now,
                                        std::uint64_t paused_ms_at_start);

// "Transcribing", with the time left once 20 s of active time have passed.
std::string eta_label(std::chrono::nanoseconds elapsed, double done, double total);

}  // namespace sorvik::transcribe::whisper::detail
