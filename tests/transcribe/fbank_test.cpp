/*
 * Checks the path from 16 kHz samples to a speaker vector, and how the model and its runtime are
 * found and loaded. The fast features are compared with a slow double-precision calculation in
 * this file; the embedding tests then run whole signals through small models on disk. The slot
 * tests use a scripted local server and a temporary home, so the number of downloads can be
 * counted. State passes between calls in two places, the slot, which remembers a loaded model or a
 * failure, and the models folder, which outlives a slot.
 */
#include "transcribe/fbank.hpp"

#include <cmath>
#include <complex>
#include <random>

#include <gtest/gtest.h>

#include "paths/paths.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"
#include "transcribe/models.hpp"
#include "transcribe/onnx.hpp"

namespace sorvik::transcribe {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

const fs::path kModels = SORVIK_TEST_MODELS;

// Two steady tones plus seeded noise at 16 kHz. The seed alone decides the noise, so equal
// arguments give equal samples, which the embedding test needs when it asks for the same vector
// twice.
std::vector<float> test_signal(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        s[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1800 * t)) + noise(rng);
    }
    return s;
}

// The features by their definition: double precision and a plain DFT.
std::vector<double> reference_features(const FeatureTables& t, const std::vector<float>& s) {
    // Frames are 400 samples long and start every 160, and only whole ones count: 4000 samples
    // give 3600 / 160 = 22, plus 1, so 23. The subtraction is unsigned, so the signal must hold at
    // least 400 samples.
    const std::size_t frames = (s.size() - 400) / 160 + 1;
    std::vector<double> out(frames * 80);
    for (std::size_t k = 0; k < frames; ++k) {
        std::vector<double> x(400);
        double mean = 0;
        // The assignment inside the sum scales each sample to the 16-bit range and adds it to the
        // mean in one pass.
        for (std::size_t j = 0; j < 400; ++j) mean += (x[j] = s[k * 160 + j] * 32768.0) / 400.0;
        for (auto& v : x) v -= mean;
        // Runs downwards so that x[j - 1] still holds its old value when it is subtracted. Going
        // upwards would feed already filtered samples into the next ones.
        for (std::size_t j = 399; j >= 1; --j) x[j] -= 0.97 * x[j - 1];
        // The first sample has no predecessor and stands in for its own, keeping 0.03 of its
        // value. This has to follow the loop, because x[1] needs the unchanged x[0].
        x[0] -= 0.97 * x[0];
        // At j = 0 and j = 399 the factor is 0.54 - 0.46 = 0.08, the same end values the test
        // below expects in the window table.
        for (std::size_t j = 0; j < 400; ++j) x[j] *= 0.54 - 0.46 * std::cos(2 * M_PI * j / 399.0);
        for (std::size_t i = 0; i < 80; ++i) {
            const MelFilter& f = t.mel_filters[i];
            double energy = 0;
            for (std::size_t w = 0; w < f.weights.size(); ++w) {
                std::complex<double> bin = 0;
                // A 512-point transform over 400 samples, the other 112 counting as zeros. Bins
                // therefore lie 16000 / 512 = 31.25 Hz apart, and f.first + w is the bin that
                // weight w applies to.
                for (std::size_t j = 0; j < 400; ++j) bin += x[j] * std::polar(1.0, -2 * M_PI * double((f.first + w) * j) / 512.0);
                energy += f.weights[w] * std::norm(bin);
            }
            // The floor keeps the logarithm finite when a band holds no energy; such a band gives
            // about -15.94.
            out[k * 80 + i] = std::log(std::max(energy, 1.1920929e-7));
        }
    }
    // Takes each band's average over all frames away from it, so a band that stays constant ends
    // at 0. It needs every frame finished first, hence the separate pass.
    for (std::size_t i = 0; i < 80; ++i) {
        double mean = 0;
        for (std::size_t k = 0; k < frames; ++k) mean += out[k * 80 + i] / double(frames);
        for (std::size_t k = 0; k < frames; ++k) out[k * 80 + i] -= mean;
    }
    return out;
}

TEST(FbankTest, FeaturesMatchTheirDefinition) {
    const FeatureTables tables = fbank::make_tables();
    // The lowest filter, worked out by hand: bins 1 (31.25 Hz) and 2 (62.5 Hz) fall inside it.
    ASSERT_EQ(tables.mel_filters.size(), 80u);
    EXPECT_EQ(tables.mel_filters[0].first, 1u);
    ASSERT_EQ(tables.mel_filters[0].weights.size(), 2u);
    EXPECT_NEAR(tables.mel_filters[0].weights[0], 0.5039, 1e-3);
    EXPECT_NEAR(tables.mel_filters[0].weights[1], 0.1357, 1e-3);
    EXPECT_NEAR(tables.window[0], 0.08f, 1e-6);
    EXPECT_NEAR(tables.window[399], 0.08f, 1e-6);

    const auto signal = test_signal(4000);
    const auto f = fbank::features(tables, signal);
    ASSERT_TRUE(f) << f.error().full();
    ASSERT_EQ(f->frames, 23u);  // frames start at 0, 160, …, 3520; the last 80 samples are unused
    const auto ref = reference_features(tables, signal);
    // Covers 23 * 80 = 1840 values, stored frame by frame. The tolerance is absolute, for float
    // results held against double ones.
    for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(f->values[i], ref[i], 2e-3) << "value " << i;

    // Samples after the last full frame change nothing.
    auto longer = signal;
    // 4079 is the greatest length that still gives 23 frames, as 4080 would complete another. The
    // 79 added samples are loud, so any leak into a frame or a band average would show.
    longer.resize(4079, 0.9f);
    EXPECT_EQ(fbank::features(tables, longer)->values, f->values);
}

TEST(FbankTest, SilenceAndLengthLimits) {
    const FeatureTables tables = fbank::make_tables();
    // An empty `frames` means the length must be refused.
    struct Case {
        std::size_t samples;
        std::optional<std::size_t> frames;
    };
    // The shortest accepted signal has 20 frames: 3440 samples give 3040 / 160 + 1 = 20, while
    // 3439 give only 19. The lengths 399 and 0 do not fill even one frame and must end in the same
    // error.
    for (const Case& c : {Case{399, {}}, Case{3439, {}}, Case{3440, 20}, Case{0, {}}}) {
        const auto f = fbank::features(tables, std::vector<float>(c.samples, 0.0f));
        if (!c.frames) {
            ASSERT_FALSE(f) << c.samples;
            EXPECT_EQ(f.error().full(), "audio too short for a speaker embedding");
            continue;
        }
        ASSERT_TRUE(f) << c.samples;
        EXPECT_EQ(f->frames, *c.frames);
        // Silent frames sit at the energy floor in every band, so the normalised values are all 0.
        for (float v : f->values) ASSERT_EQ(v, 0.0f);
    }
}

TEST(FbankTest, SampleIndexSaturates) {
    // Seconds become a sample index at 16 kHz, held between 0 and the given length: 0.001 s is
    // sample 16. Negative times and NaN go to 0, and a huge time stops at the length, even at
    // SIZE_MAX, where a plain cast from double would be undefined.
    EXPECT_EQ(sample_index(-1.0, 100), 0u);
    EXPECT_EQ(sample_index(std::nan(""), 100), 0u);
    EXPECT_EQ(sample_index(0.001, 100), 16u);
    EXPECT_EQ(sample_index(1e30, 100), 100u);
    EXPECT_EQ(sample_index(1e30, SIZE_MAX), SIZE_MAX);
    // Zero threads selects 4, a small number is kept, and a large one is capped at 8.
    EXPECT_EQ(intra_op_threads(0), 4);
    EXPECT_EQ(intra_op_threads(3), 3);
    EXPECT_EQ(intra_op_threads(32), 8);
}

TEST(FbankTest, EmbeddingsThroughTheModel) {
    auto d = load_diarizer(kModels / "speaker-test.onnx");
    ASSERT_TRUE(d) << d.error().full();
    const auto a = fbank::embed(*d, test_signal(16000, 1));
    ASSERT_TRUE(a) << a.error().full();
    double norm = 0;
    // The sum of squares is 1 when the vector has unit length.
    for (float x : *a) norm += double(x) * x;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    EXPECT_EQ(a->size(), 79u + 78);
    // The same samples give the same vector; other samples another one.
    EXPECT_EQ(*fbank::embed(*d, test_signal(16000, 1)), *a);
    // Only the noise differs between seeds 1 and 2; the tones are the same.
    const auto c = fbank::embed(*d, test_signal(16000, 2));
    ASSERT_TRUE(c);
    EXPECT_NE(*c, *a);

    // 3000 samples give 17 frames, below the 20 that are needed.
    EXPECT_EQ(fbank::embed(*d, std::vector<float>(3000)).error().full(), "audio too short for a speaker embedding");

    // This model loads without error, so the missing output is reported only when an embedding is
    // asked for.
    auto no_embs = load_diarizer(kModels / "speaker-no-embs.onnx");
    ASSERT_TRUE(no_embs) << no_embs.error().full();
    EXPECT_EQ(fbank::embed(*no_embs, test_signal(16000)).error().full(), "speaker model has no output \"embs\"");

    TempDir dir;
    testing::write_file(dir / "broken.onnx", std::string(2048, 'x'));
    const auto broken = load_diarizer(dir / "broken.onnx");
    ASSERT_FALSE(broken);
    // Only the start of the message is fixed, up to and including the path; what follows is left
    // open.
    EXPECT_TRUE(broken.error().full().starts_with(fmt::format("loading speaker model {}: ", (dir / "broken.onnx").string())))
        << broken.error().full();
}

// The runtime comes from beside the program, or from a full path the environment names; never
// from below the current folder, whatever relative HOME or XDG_CACHE_HOME say.
TEST(OnnxRuntime, TheLibraryLiesBesideTheProgramOrAtAFullPathNamed) {
    const auto self = winsys::own_program_file();
    ASSERT_TRUE(self);
    const fs::path beside = self->parent_path() / "libonnxruntime.so";
    struct Case {
        std::optional<std::string> named, home, cache;
        fs::path library;
    };
    // An unset, empty or relative name falls back to the library beside the program; only the full
    // path is taken as given.
    const Case cases[] = {
        {std::nullopt, ".", "cache", beside},
        {"", "/home/someone", "/home/someone/.cache", beside},
        {"planted/libonnxruntime.so", ".", std::nullopt, beside},
        {"/opt/ort/libonnxruntime.so", ".", "cache", "/opt/ort/libonnxruntime.so"},
    };
    for (const Case& c : cases) {
        EnvGuard named{"SORVIK_ONNXRUNTIME_LIB", c.named};
        EnvGuard home{"HOME", c.home};
        EnvGuard cache{"XDG_CACHE_HOME", c.cache};
        EXPECT_EQ(onnx::runtime_library_path(), c.library) << c.named.value_or("(unset)");
    }
}

// The runtime is loaded once per process, so its absence is checked in a fresh one.
TEST(FbankDeathTest, MissingRuntimeSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so its environment changes do not reach the other
    // tests, and the exit code is all that comes back. The model file is put in place first, so
    // that the slot fails for want of the runtime and not of the model.
    EXPECT_EXIT(
        {
            ::setenv("SORVIK_ONNXRUNTIME_LIB", "/nonexistent/libonnxruntime.so", 1);
            const auto s = onnx::load_runtime();
            const bool says = !s && s.error().full().starts_with("onnxruntime: cannot load /nonexistent/libonnxruntime.so: ");
            TempDir home;
            ::setenv("SORVIK_HOME", home.path().c_str(), 1);
            fs::create_directories(paths::models_dir());
            fs::copy_file(kModels / "speaker-test.onnx", paths::models_dir() / std::string(models::kSpeakerFile));
            DiarizerSlot slot;
            const bool unavailable = !ensure_diarizer(slot, {}) && slot.diarizer_failed && !slot.diarizer;
            std::_Exit(says && unavailable ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class DiarizerSlotTest : public ::testing::Test {
protected:
    TempDir home;
    // Must be declared after `home`, whose path it reads while the members are initialised.
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
};

TEST_F(DiarizerSlotTest, ModelIsFetchedOnlyWhenSeparationIsOn) {
    const std::string model = testing::read_file(kModels / "speaker-test.onnx");
    HttpServer server({ScriptedResponse::text(200, model)});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};

    DiarizerSlot off;
    // With no model on disk, PresentOnly gives up without asking the server and marks the slot as
    // failed.
    EXPECT_FALSE(ensure_diarizer(off, {}, SpeakerModelUse::PresentOnly));
    EXPECT_TRUE(off.diarizer_failed);
    EXPECT_TRUE(server.requests().empty());

    DiarizerSlot on;
    std::vector<std::string> stages;
    ASSERT_TRUE(ensure_diarizer(on, [&](std::string_view s, float) { stages.emplace_back(s); }));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].target.ends_with("/wespeaker_en_voxceleb_CAM++.onnx"));
    EXPECT_FALSE(stages.empty());
    EXPECT_TRUE(ensure_diarizer(on, {}));  // kept: no second download
    EXPECT_EQ(server.requests().size(), 1u);

    // With the model present, a run without separation uses it too.
    DiarizerSlot present;
    // The slot is new, but the file fetched above is still in the same home, so there is something
    // to load.
    EXPECT_TRUE(ensure_diarizer(present, {}, SpeakerModelUse::PresentOnly));
}

TEST_F(DiarizerSlotTest, AFailedLoadIsNotRetriedInTheSameRun) {
    HttpServer server({ScriptedResponse::text(404, "missing")});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    DiarizerSlot slot;
    EXPECT_FALSE(ensure_diarizer(slot, {}));
    EXPECT_TRUE(slot.diarizer_failed);
    // The slot's failure mark answers the second call, so the request count stays at 1.
    EXPECT_FALSE(ensure_diarizer(slot, {}));
    EXPECT_EQ(server.requests().size(), 1u);
}

// A downloaded model the runtime cannot load is moved aside and fetched again, once: never a
// crash, and never a loop of downloads.
TEST_F(DiarizerSlotTest, AModelThatDoesNotLoadIsFetchedAgainOnce) {
    const fs::path file = paths::models_dir() / std::string(models::kSpeakerFile);
    const std::string damaged(4096, 'x');
    struct Case {
        const char* name;
        std::string served;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"fetched whole", testing::read_file(kModels / "speaker-test.onnx"), true},
        {"fetched damaged again", damaged, false},
    };
    for (const auto& c : cases) {
        fs::create_directories(file.parent_path());
        // Each case starts from a damaged file, so the first load must fail and lead to a
        // download. This also overwrites the good model left by the first case.
        testing::write_file(file, damaged);
        HttpServer server({ScriptedResponse::text(200, c.served)});
        EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
        DiarizerSlot slot;
        EXPECT_EQ(ensure_diarizer(slot, {}), c.loads) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
        // The bad file is kept beside the model under an added suffix. Both cases share one home,
        // so the second finds the copy of the first already there.
        EXPECT_EQ(testing::read_file(fs::path(file.string() + ".damaged")), damaged) << c.name;
    }
}

}  // namespace
}  // namespace sorvik::transcribe
