/*
 * Turns 16 kHz speech samples into a unit-length voice embedding and keeps the loaded model in a
 * per-run slot. ensure_diarizer fills the slot through load_diarizer, which opens the session and
 * builds the window, mel filters and FFT plan once. embed then passes samples through features,
 * the model session and normalize. Failures travel as Result values until ensure_diarizer turns
 * them into a warning and a lasting flag on the slot. Creating and destroying FFT plans goes
 * through one process-wide mutex.
 */
#include "transcribe/fbank.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "transcribe/models.hpp"
#include "transcribe/onnx.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe {
namespace {

constexpr std::size_t kFftSize = 512;
constexpr std::size_t kSpectrumBins = 256;  // the Nyquist bin is not used
constexpr std::size_t kLeastFrames = 20;
constexpr float kEnergyFloor = 1.1920929e-7f;
constexpr double kMelLow = 31.748642;   // mel(20 Hz)
constexpr double kMelStep = 34.670238;  // (mel(8000 Hz) - mel(20 Hz)) / 81
constexpr double kBinHz = 31.25;        // 16000 / 512
constexpr const char* kTooShort = "audio too short for a speaker embedding";

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

double mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

}  // namespace

// The double is range-checked before the cast because converting an out-of-range double to an
// integer is undefined. At 16000 samples per second, 1.5 s gives index 24000, or limit if that is
// smaller.
std::size_t sample_index(double seconds, std::size_t limit) {
    const double x = seconds * kSamplesPerSecond;
    std::size_t index = 0;
    // Written as !(x > 0) rather than x <= 0 so that NaN, which fails every ordered comparison,
    // also lands here.
    if (!(x > 0)) index = 0;  // negative and NaN
    else if (x >= 18446744073709551615.0) index = std::numeric_limits<std::size_t>::max();
    else index = static_cast<std::size_t>(x);
    return std::min(index, limit);
}

// Caps the count at 8: 6 processors give 6 threads, 16 give 8, and an unknown count gives 4.
int intra_op_threads(unsigned logical_processors) {
    if (logical_processors == 0) return 4;
    return static_cast<int>(std::min(logical_processors, 8u));
}

Result<Diarizer> load_diarizer(const std::filesystem::path& model) {
    // The session is opened first, so a model that fails to load returns before the tables are
    // built.
    auto session = SORVIK_TRY(onnx::SpeakerSession::open(model, intra_op_threads(std::thread::hardware_concurrency())));
    Diarizer d;
    d.session = std::move(session);
    d.tables = fbank::make_tables();
    return d;
}

bool ensure_diarizer(DiarizerSlot& slot, const TranscribeProgress& progress, SpeakerModelUse use) {
    // The failure flag is tested first and is not cleared here. A failed PresentOnly call
    // therefore also blocks a later Download call on the same slot.
    if (slot.diarizer_failed) return false;
    if (slot.diarizer) return true;
    // The lambda gives SORVIK_TRY something to return from, so a failed download, a missing model
    // and a failed load all reach the single warning below.
    auto loaded = [&]() -> Result<Diarizer> {
        std::filesystem::path model;
        if (use == SpeakerModelUse::Download) {
            // An empty progress callback is replaced by one that does nothing.
            const TranscribeProgress quiet = [](std::string_view, float) {};
            model = SORVIK_TRY(models::ensure_speaker_model(progress ? progress : quiet));
        } else {
            auto present = models::present_speaker_model();
            if (!present) return fail_msg("the speaker model is not downloaded while speaker separation is off");
            model = *present;
        }
        auto diarizer = load_diarizer(model);
        // A downloaded model the runtime cannot load is fetched again, once.
        if (!diarizer && use == SpeakerModelUse::Download && models::set_aside(model)) {
            util::log::get("sorvik::transcribe")->warn("{}", diarizer.error().full());
            const TranscribeProgress quiet = [](std::string_view, float) {};
            model = SORVIK_TRY(models::ensure_speaker_model(progress ? progress : quiet));
            // The second result is returned whatever it is, which limits the retry to one.
            diarizer = load_diarizer(model);
        }
        return diarizer;
    }();
    if (!loaded) {
        util::log::get("sorvik::transcribe")->warn("speaker diarization unavailable: {}", loaded.error().full());
        slot.diarizer_failed = true;
        return false;
    }
    slot.diarizer = std::move(*loaded);
    return true;
}

namespace fbank {

std::shared_ptr<FftPlan> FftPlan::create() {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<FftPlan> plan(new FftPlan());
    float* scratch = alloc_buffer();
    {
        std::lock_guard lock(planner_mutex());
        auto* c = reinterpret_cast<fftwf_complex*>(scratch);
        // Input and output are the same array because execute also runs in place; FFTW requires
        // later arrays to match the plan in that and in alignment. The scratch buffer can be freed
        // afterwards, since execute supplies its own array.
        plan->plan_ = fftwf_plan_dft_1d(static_cast<int>(kFftSize), c, c, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    free_buffer(scratch);
    return plan;
}

FftPlan::~FftPlan() {
    // Destroying a plan touches the planner's shared state, so it takes the same lock as creating
    // one.
    std::lock_guard lock(planner_mutex());
    if (plan_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void FftPlan::execute(float* buffer) const {
    auto* c = reinterpret_cast<fftwf_complex*>(buffer);
    // fftwf_execute_dft runs the plan on the given array instead of the one it was planned with,
    // so one plan can serve many buffers.
    fftwf_execute_dft(static_cast<fftwf_plan>(plan_), c, c);
}

float* FftPlan::alloc_buffer() {
    auto* b = static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * kFftSize));
    if (b == nullptr) throw std::bad_alloc();
    return b;
}

void FftPlan::free_buffer(float* buffer) { fftwf_free(buffer); }

std::array<float, kFrameLength> hamming_window() {
    std::array<float, kFrameLength> w{};
    for (std::size_t n = 0; n < kFrameLength; ++n) {
        // The divisor 399 is kFrameLength - 1 and must change with it. Both ends of the window
        // then equal 0.54 - 0.46 = 0.08.
        w[n] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(n) / 399.0));
    }
    return w;
}

// Neighbouring triangles overlap by half, each starting one kMelStep after the last. Filter 0
// spans mel 31.75 to 101.09 with its peak at 66.42. Bin 1 (mel 49.22) gets weight 0.50, bin 2 (mel
// 96.38) gets 0.14, and bin 3 lies outside, so first is 1 with two weights.
std::vector<MelFilter> mel_filters() {
    std::vector<MelFilter> filters(kMelBins);
    for (std::size_t i = 0; i < kMelBins; ++i) {
        const double left = kMelLow + static_cast<double>(i) * kMelStep;
        const double centre = left + kMelStep;
        const double right = centre + kMelStep;
        MelFilter& f = filters[i];
        bool started = false;
        for (std::size_t l = 0; l < kSpectrumBins; ++l) {
            const double m = mel(static_cast<double>(l) * kBinHz);
            double weight = 0.0;
            if (left < m && m < right) weight = m <= centre ? (m - left) / (centre - left) : (right - m) / (right - centre);
            if (weight > 0.0) {
                if (!started) f.first = l;
                started = true;
                f.weights.push_back(static_cast<float>(weight));
            } else if (started) {
                // Mel rises with the bin number, so once the weight returns to zero no later bin
                // can belong to this filter.
                break;
            }
        }
    }
    return filters;
}

FeatureTables make_tables() {
    FeatureTables t;
    t.window = hamming_window();
    t.mel_filters = mel_filters();
    t.fft = FftPlan::create();
    return t;
}

Result<Features> features(const FeatureTables& tables, std::span<const float> samples) {
    // Must come before the subtraction below, which is unsigned and would wrap for shorter input.
    if (samples.size() < kFrameLength) return fail_msg(kTooShort);
    // Counts whole frames only and ignores leftover samples at the end. 3440 samples give (3440 -
    // 400) / 160 + 1 = 20 frames, the least accepted; 3439 give 19.
    const std::size_t frames = (samples.size() - kFrameLength) / kFrameShift + 1;
    if (frames < kLeastFrames) return fail_msg(kTooShort);

    Features out;
    out.frames = frames;
    out.values.resize(frames * kMelBins);
    std::array<float, kFrameLength> x{};
    std::unique_ptr<float, void (*)(float*)> buffer(FftPlan::alloc_buffer(), &FftPlan::free_buffer);
    float* b = buffer.get();
    for (std::size_t k = 0; k < frames; ++k) {
        const float* frame = samples.data() + k * kFrameShift;
        double sum = 0.0;
        for (std::size_t j = 0; j < kFrameLength; ++j) {
            x[j] = frame[j] * 32768.0f;
            sum += x[j];
        }
        const float mean = static_cast<float>(sum / static_cast<double>(kFrameLength));
        for (float& v : x) v -= mean;
        // Runs from the end so that x[j - 1] still holds its unfiltered value when it is used.
        for (std::size_t j = kFrameLength - 1; j >= 1; --j) x[j] -= 0.97f * x[j - 1];
        // The first sample has no predecessor and uses itself, which leaves 0.03 of it.
        x[0] -= 0.97f * x[0];
        // The transform overwrote the buffer with the previous spectrum. Clearing it zeroes the
        // imaginary parts and the 112 padding values after the 400 samples.
        std::fill(b, b + 2 * kFftSize, 0.0f);
        for (std::size_t j = 0; j < kFrameLength; ++j) b[2 * j] = x[j] * tables.window[j];
        tables.fft->execute(b);
        float* row = out.values.data() + k * kMelBins;
        for (std::size_t i = 0; i < kMelBins; ++i) {
            const MelFilter& f = tables.mel_filters[i];
            float energy = 0.0f;
            for (std::size_t w = 0; w < f.weights.size(); ++w) {
                const float re = b[2 * (f.first + w)];
                const float im = b[2 * (f.first + w) + 1];
                energy += f.weights[w] * (re * re + im * im);
            }
            // The floor keeps the logarithm finite: a frame of pure silence gives about -15.94 in
            // each bin.
            row[i] = std::log(std::max(energy, kEnergyFloor));
        }
    }
    // A constant gain adds the same amount to each log value, so subtracting the bin's mean over
    // time removes it, except where the floor applied.
    for (std::size_t i = 0; i < kMelBins; ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < frames; ++k) sum += out.values[k * kMelBins + i];
        const float mean = static_cast<float>(sum / static_cast<double>(frames));
        for (std::size_t k = 0; k < frames; ++k) out.values[k * kMelBins + i] -= mean;
    }
    return out;
}

Result<std::vector<float>> embed(const Diarizer& diarizer, std::span<const float> samples) {
    const Features f = SORVIK_TRY(features(diarizer.tables, samples));
    std::vector<float> e = SORVIK_TRY(diarizer.session->run(f.values, f.frames));
    // Unit length makes the dot product of two embeddings their cosine similarity.
    normalize(e);
    return e;
}

void normalize(std::vector<float>& v) {
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    // The lower limit avoids dividing by zero, so a zero vector stays zero; (3, 4) has length 5
    // and becomes (0.6, 0.8).
    const float norm = static_cast<float>(std::max(std::sqrt(sum), 1e-9));
    for (float& x : v) x /= norm;
}

float dot(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float s = 0.0f;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace fbank
}  // namespace sorvik::transcribe
