// The engine wrapper on tiny random-weight models: what random weights allow to check is that it
// runs, and that counts, times and shapes are sane.
#include "transcribe/whisper.hpp"

#include <random>
#include <thread>

#include <whisper.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "crash/crash.hpp"
#include "engine_cpu/engine_cpu.hpp"
#include "parallel/parallel.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "test_audio.hpp"
#include "transcribe/models.hpp"
#include "winsys/process.hpp"

namespace sorvik::transcribe::whisper {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

const fs::path kModels = SORVIK_TEST_MODELS;

using testing_audio::noise;

void ignore(std::string_view, float) {}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        fs::create_directories(paths::models_dir());
        fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(models::kVadFile));
        config.whisper_model = (kModels / "tiny-random.bin").string();
        config.threads = 2;
    }
    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    config::TranscriptionConfig config;
};

TEST_F(EngineTest, LoadsAModelOnceAndSharesIt) {
    Result<WhisperTranscriber> a = fail_msg("not run"), b = fail_msg("not run");
    std::thread other([&] { a = load_model(config, ignore); });
    b = load_model(config, ignore);
    other.join();
    ASSERT_TRUE(a) << a.error().full();
    ASSERT_TRUE(b) << b.error().full();
    EXPECT_EQ(a->context, b->context);
    EXPECT_FALSE(a->uses_gpu);  // no GPU back-end in this build
    EXPECT_EQ(a->vad_model, paths::models_dir() / std::string(models::kVadFile));
    EXPECT_EQ(a->config, config);

    // When the last holder lets go the context is freed, and the next load reads the file again.
    std::weak_ptr<whisper_context> first = a->context;
    a = fail_msg("dropped");
    b = fail_msg("dropped");
    EXPECT_TRUE(first.expired());
    auto c = load_model(config, ignore);
    ASSERT_TRUE(c) << c.error().full();
    EXPECT_TRUE(c->context);
}

// The GPU-use flags the thread had at each message the engine wrote while loading.
class FlagsAtEngineMessages : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::uint8_t> flags;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.logger_name.data(), msg.logger_name.size()) == "whisper") flags.push_back(crash::gpu_use_flags());
    }
    void flush_() override {}
};

// A crash while the engine loads on the processor is not the graphics driver's: the thread must
// not be marked as using the GPU, or the watchdog would block the GPU for nothing.
TEST_F(EngineTest, LoadingOnTheProcessorIsNotMarkedAsGpuUse) {
    auto seen = std::make_shared<FlagsAtEngineMessages>();
    util::log::install({{seen, util::log::Level::Trace}}, false);
    config.use_gpu = false;
    auto t = load_model(config, ignore);
    util::log::install({}, false);
    ASSERT_TRUE(t) << t.error().full();
    ASSERT_FALSE(seen->flags.empty());
    for (auto f : seen->flags) EXPECT_EQ(f & 2u, 0u);
}

TEST_F(EngineTest, ABrokenModelIsAnErrorAndAMissingVadModelIsNot) {
    const fs::path broken = home / "broken.bin";
    const std::string whole = testing::read_file(kModels / "tiny-random.bin");
    testing::write_file(broken, whole.substr(0, whole.size() / 2));
    config.whisper_model = broken.string();
    auto r = load_model(config, ignore);
    ASSERT_FALSE(r);
    // Our own reading of the container refuses it before the engine opens it; a file the user
    // named is never moved.
    EXPECT_TRUE(r.error().full().starts_with(fmt::format("{} is not a usable Whisper model: the file ends inside tensor",
                                                         broken.string())))
        << r.error().full();
    EXPECT_TRUE(fs::exists(broken));

    fs::remove(paths::models_dir() / std::string(models::kVadFile));
    testing::HttpServer server({testing::ScriptedResponse::text(404, "no")});
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    config.whisper_model = (kModels / "tiny-random.bin").string();
    auto t = load_model(config, ignore);
    ASSERT_TRUE(t) << t.error().full();
    EXPECT_FALSE(t->vad_model);
}

TEST_F(EngineTest, DecodesAChunkIntoSaneLines) {
    auto t = load_model(config, ignore);
    ASSERT_TRUE(t) << t.error().full();
    auto state = make_state(*t);
    ASSERT_TRUE(state) << state.error().full();
    const auto samples = noise(6.0);

    // 0.1 s or less is not decoded; one sample more goes to the engine (which itself skips
    // audio shorter than a second, so no encoder pass is seen either way).
    auto too_short = run_chunk(*t, *state, std::span(samples).first(1600), 0.0, 5.0, "en", "", 2, 1);
    ASSERT_TRUE(too_short);
    EXPECT_EQ(too_short->encoder_passes, 0u);
    EXPECT_TRUE(too_short->segments.empty());
    auto just_enough = run_chunk(*t, *state, std::span(samples).first(1601), 0.0, 5.0, "en", "", 2, 1);
    ASSERT_TRUE(just_enough) << just_enough.error().full();

    // The engine's parallel regions run on our runtime, not on a libgomp that another library
    // brought into the process: its count of regions grows with every decode.
    const parallel::Stats before = parallel::stats();
    for (std::uint64_t beam : {1u, 2u}) {
        auto r = run_chunk(*t, *state, samples, 1.0, 5.5, "de", "", 2, beam);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->encoder_passes, 1u);
        for (const auto& s : r->segments) {
            EXPECT_FALSE(s.text.empty());
            EXPECT_EQ(s.lang, "de");
            EXPECT_GE(s.start, 1.0);
            EXPECT_GE(s.end, s.start + 0.1 - 1e-9);
            EXPECT_LE(s.end, std::max(5.5, s.start + 0.1) + 1e-9);
            ASSERT_TRUE(s.confidence);
            EXPECT_GE(*s.confidence, 0.0f);
            EXPECT_LE(*s.confidence, 1.0f);
            for (const auto& w : s.words) {
                EXPECT_GE(w.start, s.start);
                EXPECT_GE(w.end, w.start);
                EXPECT_LE(w.end, s.end + 1e-9);
            }
        }
    }

    const parallel::Stats after = parallel::stats();
    EXPECT_GE(after.regions - before.regions, 2u);  // an encoder pass and a decoder step each, at least

    auto span = check_chunk_language(*t, *state, samples, 0.0, 6.0, std::nullopt, "Sorvik, Anna.", 2);
    ASSERT_TRUE(span) << span.error().full();
    EXPECT_TRUE(span->single_window);
}

// This program re-run under qemu's emulation of a processor without AVX (Nehalem) by the test
// below; skipped outside such a run. One short decode on the engine's baseline code, whose
// parallel regions reach our runtime as the AVX2 code's do.
TEST_F(EngineTest, EmulatedChild) {
    if (!std::getenv("SORVIK_TEST_EMULATED")) GTEST_SKIP() << "only run as a child, under emulation";
    auto t = load_model(config, ignore);
    ASSERT_TRUE(t) << t.error().full();
    auto state = make_state(*t);
    ASSERT_TRUE(state) << state.error().full();
    const parallel::Stats before = parallel::stats();
    auto r = run_chunk(*t, *state, noise(1.5), 0.0, 1.5, "en", "", 2, 1);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->encoder_passes, 1u);
    EXPECT_GE(parallel::stats().regions - before.regions, 2u);
    std::printf("processor code: %s\n", std::string(engine_cpu::chosen().name).c_str());
}

TEST(OlderProcessor, TheEngineRunsItsRegionsOnOurRuntime) {
    const fs::path qemu = "/usr/bin/qemu-x86_64";
    if (testing::built_with_address_sanitizer()) GTEST_SKIP() << "no emulated run under the sanitizers";
    if (!fs::exists(qemu)) SORVIK_SKIP_WITHOUT_TOOL("qemu-x86_64 (Debian's qemu-user) is not installed");
    auto self = winsys::own_program_file();
    ASSERT_TRUE(self) << self.error().full();
    const auto run = testing::run_program(
        {qemu.string(), "-cpu", "Nehalem", self->string(), "--gtest_filter=EngineTest.EmulatedChild", "--gtest_brief=1"},
        {{"SORVIK_TEST_EMULATED", "1"}});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("processor code: x64"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("skipped"), std::string::npos) << run.out;
}

TEST_F(EngineTest, ACancelledJobEndsTheDecodingAsCancelled) {
    auto t = load_model(config, ignore);
    ASSERT_TRUE(t);
    auto state = make_state(*t);
    ASSERT_TRUE(state);
    activity::Job job = activity::new_job();
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    job.control->cancel = true;
    const auto samples = noise(3.0);
    auto r = run_chunk(*t, *state, samples, 0.0, 3.0, std::nullopt, "", 2, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "cancelled");
}

TEST_F(EngineTest, DetectsALanguageAndSpeech) {
    auto t = load_model(config, ignore);
    ASSERT_TRUE(t);
    auto state = make_state(*t);
    ASSERT_TRUE(state);
    const auto samples = noise(3.0);
    auto g = detect_window_language(*state, samples, {}, {}, 2);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->probs.size(), std::size_t(whisper_lang_max_id() + 1));
    EXPECT_EQ(whisper_lang_id(g->lang.c_str()) >= 0, true);
    EXPECT_FALSE(detect_window_language(*state, std::span(samples).first(7999), {}, {}, 2));
    EXPECT_FALSE(detect_window_language(*state, samples, {}, {}, 0));

    auto speech = silero_speech_regions(kModels / "vad-speech.bin", samples);
    ASSERT_TRUE(speech) << speech.error().full();
    ASSERT_FALSE(speech->empty());
    EXPECT_NEAR(speech->front().start, 0.0, 0.2);
    EXPECT_NEAR(speech->back().end, 3.0, 0.2);
    auto silence = silero_speech_regions(kModels / "vad-silence.bin", samples);
    ASSERT_TRUE(silence);
    EXPECT_TRUE(silence->empty());
    EXPECT_FALSE(silero_speech_regions(home / "none.bin", samples));

    // Longer audio is detected piece by piece: speech across the pieces' seams is one region, and
    // a cancelled job stops between pieces.
    const auto long_samples = noise(25.0);
    auto whole = silero_speech_regions(kModels / "vad-speech.bin", long_samples);
    ASSERT_TRUE(whole) << whole.error().full();
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_NEAR(whole->front().start, 0.0, 0.2);
    EXPECT_NEAR(whole->front().end, 25.0, 0.2);
    activity::Job job = activity::new_job();
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    job.control->cancel.store(true);
    auto cancelled = silero_speech_regions(kModels / "vad-speech.bin", long_samples);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(activity::is_cancelled(cancelled.error()));
}

}  // namespace
}  // namespace sorvik::transcribe::whisper
