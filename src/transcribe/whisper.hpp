// Local speech recognition with whisper.cpp: loading a model once per process and device kind,
// the GPU choice, decoding one chunk with the hallucination filter, language identification,
// span decoding with the English re-decode and prompt-echo removal, and whisper.cpp's Silero
// speech detection.
//
// Thread-safety: load_model, gpu_devices, parse_gpu_device and gpu_choice may be called from any
// thread (one mutex guards the model cache; the device list is built once). A loaded context is
// shared read-only by every thread; each thread decodes on a DecodingState of its own, which is
// never used by two threads at once. The pure functions may be called from any thread.
// Failures are values; the engine's own messages go to the log under "whisper".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "audio/speech.hpp"
#include "config/config.hpp"
#include "transcribe/types.hpp"
#include "transcribe/vad.hpp"
#include "base/error.hpp"

struct whisper_context;
struct whisper_state;

namespace sorvik::transcribe::whisper {

inline constexpr int kSampleRate = audio::kSpeechRateHz;

// ---------------------------------------------------------------------------------------------
// Model loading and GPU choice

// The dominant language of a transcriber's last run, shared by the threads of a run.
class LastLanguage {
public:
    std::optional<std::string> get() const;
    void set(std::optional<std::string> lang);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> lang_;
};

struct WhisperTranscriber {
    config::TranscriptionConfig config;            // the settings as they were at load time
    std::optional<std::filesystem::path> vad_model; // absent: energy-based speech detection
    std::shared_ptr<whisper_context> context;
    std::unique_ptr<LastLanguage> last_language = std::make_unique<LastLanguage>();
    bool uses_gpu = false;
};

struct GpuDevice {
    std::string name;
    std::int32_t index = 0;  // among the kept devices, in ggml's order
    bool integrated = false;

    bool operator==(const GpuDevice&) const = default;
};

struct GpuChoice {
    std::optional<std::pair<std::int32_t, std::string>> device;
    std::optional<std::string> integrated_name;

    bool operator==(const GpuChoice&) const = default;
};

// Ensures the model and voice-activity files (downloading with progress), then creates the
// context or shares the live one of the same (path, GPU) key. Errors: those of the model files,
// "model path is not UTF-8", "loading whisper model {}: InitError". A missing voice-activity model
// is a warning, not an error.
Result<WhisperTranscriber> load_model(const config::TranscriptionConfig& config, const TranscribeProgress& progress);

// ggml's GPU and integrated-GPU devices, built once per process; empty after a Whisper GPU crash.
const std::vector<GpuDevice>& gpu_devices();
std::optional<std::pair<std::int32_t, std::string>> parse_gpu_device(std::string_view setting);
GpuChoice gpu_choice(const config::TranscriptionConfig& config);
ErrorChain model_load_error(const std::filesystem::path& model, std::string_view engine_error);

// A decoding state of a loaded context; it keeps the context alive.
class DecodingState {
public:
    whisper_context* context() const { return context_.get(); }
    whisper_state* state() const { return state_.get(); }

private:
    friend Result<DecodingState> make_state(const WhisperTranscriber& transcriber);
    struct Free {
        void operator()(whisper_state* s) const;
    };
    std::shared_ptr<whisper_context> context_;
    std::unique_ptr<whisper_state, Free> state_;
};

// A fresh state of the transcriber's context: "whisper state: {}" when the engine cannot make one.
Result<DecodingState> make_state(const WhisperTranscriber& transcriber);

// ---------------------------------------------------------------------------------------------
// Decoding one chunk

struct DecodedChunk {
    std::vector<EngineSegment> segments;
    std::uint32_t encoder_passes = 0;
    std::uint64_t decoder_steps = 0;  // tokens a decoder computed logits for, fall-backs included
};

// The engine's work in this process so far, over every transcription: encoder passes (one per
// 30-second window encoded) and decoder steps (one per token a decoder computed logits for, the
// language steps included). What a slow run or a benchmark compares with the engine's own counts.
struct EngineWork {
    std::uint64_t encoder_passes = 0;
    std::uint64_t decoder_steps = 0;
};
EngineWork engine_work();
// Adds one run's work to the process's totals (the decoding and language code call it).
void count_engine_work(std::uint64_t encoder_passes, std::uint64_t decoder_steps);

// Decodes [chunk_start, chunk_end] seconds of the track (16 kHz mono). Errors: "cancelled" when
// the job bound to the calling thread was cancelled, "whisper failed: {}" with the engine's
// failure name, and a refusal of a language hint or prompt holding a NUL character.
Result<DecodedChunk> run_chunk(const WhisperTranscriber& transcriber, DecodingState& state,
                               std::span<const float> samples, double chunk_start, double chunk_end,
                               const std::optional<std::string>& language, std::string_view prompt,
                               std::int32_t threads, std::uint64_t beam_size);

// False only when SORVIK_WHISPER_ONE_PASS is exactly "0"; read afresh on each call.
bool one_pass_enabled();

struct GateRecord {
    std::uint64_t frames = 0;   // chunk length in 10 ms frames
    std::uint32_t passes = 0;
    bool one_pass = true;
};

// The engine's encoder-start callback: may another window of this chunk be encoded?
bool encoder_begin_gate(whisper_context* ctx, whisper_state* state, GateRecord& gate);
bool abort_requested(const activity::JobControl& job);

// Whether a code point belongs to a script written without spaces between words.
bool is_unspaced(char32_t c);

// ---------------------------------------------------------------------------------------------
// Language identification

struct LanguageGuess {
    std::string lang;
    float prob = 0.0f;
    std::vector<float> probs;  // by engine language id
};

struct LanguageWindow {
    std::optional<std::string> lang;
    std::optional<std::vector<float>> probs;
    double start = 0.0;
    double end = 0.0;
    float prob = 0.0f;
};

std::optional<std::pair<std::string, float>> allowed_language_ids(std::span<const float> probs,
                                                                  const std::vector<std::string>& configured,
                                                                  const std::vector<std::string>& heard);
std::optional<LanguageGuess> detect_window_language(DecodingState& state, std::span<const float> window,
                                                    const std::vector<std::string>& configured,
                                                    const std::vector<std::string>& heard, std::int32_t threads);
std::vector<LanguageWindow> identify_chunk_language(DecodingState& state, std::span<const float> samples,
                                                    double chunk_start, double chunk_end,
                                                    const std::vector<std::string>& configured,
                                                    std::vector<std::string>& heard,
                                                    std::optional<std::string>& previous, std::int32_t threads,
                                                    const std::optional<LanguageGuess>& whole_chunk);

// One detection window of a split chunk.
struct DetectedWindow {
    std::string lang;
    double centre = 0.0;
    float prob = 0.0f;
    std::vector<float> probs;
};

std::pair<float, std::optional<std::vector<float>>> span_probability(const std::vector<DetectedWindow>& windows,
                                                                      double start, double end, std::string_view lang);
std::optional<std::string> decide_language(const std::vector<std::string>& configured,
                                           const std::optional<std::pair<std::string, float>>& guess,
                                           double duration, const std::optional<std::string>& previous);
void note_segment_languages(std::vector<LanguageWindow>& spans, const std::vector<std::string>& configured);

// ---------------------------------------------------------------------------------------------
// Span decoding

struct SpanResult {
    std::vector<EngineSegment> segments;
    bool single_window = false;
};

Result<SpanResult> check_chunk_language(const WhisperTranscriber& transcriber, DecodingState& state,
                                        std::span<const float> samples, double start, double end,
                                        const std::optional<std::string>& language, std::string_view prompt,
                                        std::int32_t threads);
bool came_out_in_english(const std::vector<EngineSegment>& segments);

// ---------------------------------------------------------------------------------------------
// The local driver

// One 16 kHz mono track to transcript lines in time order: speech detection, the chunk plan,
// the decoding (by default several chunks at a time, SORVIK_WHISPER_WORKERS decoders at most,
// each chunk once in the language its decoder believes in, then again only where the chunk's
// identified language differs; SORVIK_WHISPER_ONE_PASS=0 identifies first and decodes each
// language window once). With a hint, every chunk is decoded in that language and nothing is
// identified. Progress ("Detecting speech", "Transcribing" with the time left) comes on the
// calling thread; the checkpoints of the job bound to it cancel and pause every decoder.
// Errors: "whisper state: {}", a decode's error, the job's cancellation, "a chunk was not
// transcribed". Only the transcriber's last language changes, on a successful run without a hint.
Result<std::vector<EngineSegment>> transcribe_audio(const WhisperTranscriber& transcriber,
                                                    std::span<const float> samples,
                                                    const std::optional<std::string>& hint, std::string_view prompt,
                                                    const TranscribeProgress& progress);

// ---------------------------------------------------------------------------------------------
// Silero speech detection

// whisper.cpp's Silero detection over the whole track with the driver's parameters, in seconds.
Result<std::vector<vad::SpeechRegion>> silero_speech_regions(const std::filesystem::path& model,
                                                             std::span<const float> samples);

}  // namespace sorvik::transcribe::whisper
