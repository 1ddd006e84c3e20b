// The remote transcription engine: a track's audio cut into pieces of at most 600 s at pauses in
// the speech, each piece that is not silent sent as a WAV file in one multipart request to the
// OpenAI audio-transcription endpoint ("/v1/audio/transcriptions"), and the JSON answers turned
// into the same EngineSegment records the local engine gives.
//
// The service address is fixed; SORVIK_OPENAI_BASE_URL replaces it only with a loopback address
// (tests). The API key travels only in the Authorization header: it is never logged, and where a
// server echoes it in an error body it becomes "(hidden)" in the message.
//
// Thread-safety: everything runs on the calling thread, one piece after another, and no thread is
// started. The job bound to the calling thread (activity) is checked before each piece and each
// retry, and cancels a request in flight too. Nothing is written anywhere.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "transcribe/types.hpp"
#include "transcribe/vad.hpp"

namespace sorvik::transcribe::openai {

inline constexpr std::string_view kDefaultModel = "gpt-4o-transcribe-diarize";
inline constexpr std::string_view kProgressStage = "Transcribing with OpenAI";
inline constexpr double kLongestPiece = 600.0;   // seconds
inline constexpr double kShortestPiece = 360.0;  // a cut at a pause comes no earlier than this
inline constexpr std::size_t kAnswerLimit = 10'485'760;
inline constexpr int kMaxRetries = 3;

// The waits between retries go through this (2, 4 and 8 s), so tests can record them.
using SleepFn = std::function<void(double seconds)>;

// Samples are mono 16 kHz, nominally -1 to 1. `language` is a code or none for automatic;
// `prompt` may be empty. Fails on a missing key, a transport failure, a refused request or an
// answer that is not JSON; any failure of one piece fails the whole call.
Result<std::vector<EngineSegment>> transcribe(const config::Config& settings, std::span<const float> samples,
                                              const std::optional<std::string>& language, std::string_view prompt,
                                              const TranscribeProgress& progress);
Result<std::vector<EngineSegment>> transcribe(const config::Config& settings, std::span<const float> samples,
                                              const std::optional<std::string>& language, std::string_view prompt,
                                              const TranscribeProgress& progress, const SleepFn& sleep);

// The two-letter code of a language name of the answer ("English" → "en"); a two-byte value is
// taken as a code; unknown names give none.
std::optional<std::string> language_code(std::string_view name);

// ---- The pieces of the engine, for tests ---------------------------------------------------

// What the model's name decides: a name containing "diarize" separates speakers (no prompt is
// sent), one beginning with "whisper" gives segment times.
struct ModelTraits {
    bool diarize = false;
    bool whisper = false;
    std::string_view response_format;  // "diarized_json", "verbose_json" or "json"
};
ModelTraits model_traits(std::string_view model);

// The cut times from 0 to `duration` (seconds): pieces of at most 600 s, each ending, where the
// speech allows, in the middle of the last pause that lies more than 360 s after its start.
std::vector<double> piece_plan(const std::vector<vad::SpeechRegion>& regions, double duration);

// A RIFF/WAVE file of the samples: 44-byte header, PCM, mono, 16 kHz, 16-bit; each sample clamped
// to [-1, 1], scaled by 32767 and truncated toward zero (a NaN becomes 0).
std::string wav_file(std::span<const float> samples);

// "----sorvik" and a fresh random UUID as 32 lower-case hexadecimal digits.
std::string new_boundary();

struct PieceRequest {
    std::string_view model;
    std::optional<std::string_view> language;
    std::string_view prompt;
};
// The multipart/form-data body of one piece.
std::string multipart_body(std::string_view boundary, const PieceRequest& request, std::string_view wav);

// The lines of one piece's answer, times from the piece's start; `piece_seconds` is the end of a
// line made from a top-level "text". Fails only when the body is not JSON.
Result<std::vector<EngineSegment>> read_answer(std::string_view body, double piece_seconds);

}  // namespace sorvik::transcribe::openai
