// Speaker embeddings: log-mel filter-bank features of 16 kHz mono audio run through the speaker
// model (ONNX Runtime, input "feats" [1, T, 80], output "embs"), and the loaded model with its
// signal-processing tables (`Diarizer`), created at most once per processing run.
//
// A speaker embedding is a list of 32-bit floats of unit length (a zero vector stays zero); two
// are compared by their dot product over the shorter length.
//
// Thread-safety: a Diarizer is used by one thread at a time (its session is not shared between
// concurrent runs); its tables never change after creation. The pure functions may be called from
// any thread. Failures are values.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "audio/speech.hpp"
#include "transcribe/types.hpp"

namespace sorvik::transcribe {

namespace onnx {
class SpeakerSession;
}

inline constexpr double kSamplesPerSecond = audio::kSpeechRateHz;
inline constexpr std::size_t kMelBins = 80;
inline constexpr std::size_t kFrameLength = 400;
inline constexpr std::size_t kFrameShift = 160;

// A triangular mel filter in sparse form: weight k applies to power-spectrum bin first + k.
struct MelFilter {
    std::size_t first = 0;
    std::vector<float> weights;
};

namespace fbank {
class FftPlan;
}

// The window, filters and FFT plan the features are computed with.
struct FeatureTables {
    std::array<float, kFrameLength> window{};
    std::vector<MelFilter> mel_filters;
    std::shared_ptr<fbank::FftPlan> fft;
};

// The loaded speaker model. Created once; never changed afterwards.
struct Diarizer {
    std::shared_ptr<onnx::SpeakerSession> session;
    FeatureTables tables;
};

// One processing run's speaker model: empty, loaded (once) or failed (once, for good).
struct DiarizerSlot {
    std::optional<Diarizer> diarizer;
    bool diarizer_failed = false;
};

// Whether the speaker model may be downloaded. With speaker separation off the model is used only
// when it is already in the models folder, so a run without separation never goes to the network.
enum class SpeakerModelUse { Download, PresentOnly };

// True when a Diarizer is ready in the slot, false when speaker separation is unavailable. The
// first failure is logged as a warning "speaker diarization unavailable: {:#}" and sets
// `diarizer_failed`; later calls on the same slot return false at once.
bool ensure_diarizer(DiarizerSlot& slot, const TranscribeProgress& progress,
                     SpeakerModelUse use = SpeakerModelUse::Download);

// The model and tables from a model file. Errors: "onnxruntime: {}", "loading speaker model {}: {}".
Result<Diarizer> load_diarizer(const std::filesystem::path& model);

// The intra-op thread count for `logical_processors` (0: the system did not say).
int intra_op_threads(unsigned logical_processors);

// Sample index of a time in seconds: saturating (negative and NaN give 0), then at most `limit`.
std::size_t sample_index(double seconds, std::size_t limit);

namespace fbank {

// A 512-point forward complex FFT plan (32-bit float), used in place.
class FftPlan {
public:
    static std::shared_ptr<FftPlan> create();
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    // `buffer` holds 512 interleaved (re, im) pairs and must come from alloc_buffer.
    void execute(float* buffer) const;
    // A buffer of 1024 floats with the alignment the plan expects; freed by free_buffer.
    static float* alloc_buffer();
    static void free_buffer(float* buffer);

private:
    FftPlan() = default;
    void* plan_ = nullptr;
};

// The Hamming window 0.54 − 0.46 cos(2πn / 399), n = 0 … 399.
std::array<float, kFrameLength> hamming_window();
// The 80 mel filters over bins 0 … 255 of the 512-point spectrum, 20 Hz to 8 kHz.
std::vector<MelFilter> mel_filters();
FeatureTables make_tables();

// Features of `samples`: T frames × 80 bins, row-major, mean-normalised per bin. Errors: "audio
// too short for a speaker embedding" with fewer than 400 samples or fewer than 20 frames.
struct Features {
    std::vector<float> values;
    std::size_t frames = 0;
};
Result<Features> features(const FeatureTables& tables, std::span<const float> samples);

// The speaker embedding of `samples`. Errors: those of features() and of the model run.
Result<std::vector<float>> embed(const Diarizer& diarizer, std::span<const float> samples);

// Divides by the larger of the Euclidean length and 1e-9.
void normalize(std::vector<float>& v);
// The dot product over the shorter of the two lengths.
float dot(std::span<const float> a, std::span<const float> b);

}  // namespace fbank
}  // namespace sorvik::transcribe
