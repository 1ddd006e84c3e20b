// The local driver and the track switchboard on the tiny random-weight models: random weights
// say nothing about the words, so these check what the driver decides — what is decoded, in
// which order, by how many decoders, with which progress — and that it stops when told.
#include "transcribe/whisper.hpp"

#include <random>

#include <gtest/gtest.h>

#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "test_audio.hpp"
#include "support/wav_bytes.hpp"
#include "transcribe/models.hpp"
#include "transcribe/track.hpp"

namespace sorvik::transcribe {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

const fs::path kModels = SORVIK_TEST_MODELS;

using testing_audio::noise;

// `count` bursts of 2 s of noise, each followed by 1.5 s of silence: with the energy detection
// every burst is a chunk of its own.
std::vector<float> bursts(int count, unsigned seed = 1) {
    std::vector<float> s;
    for (int i = 0; i < count; ++i) {
        const auto n = noise(2.0, seed + unsigned(i));
        s.insert(s.end(), n.begin(), n.end());
        s.resize(s.size() + std::size_t(1.5 * whisper::kSampleRate), 0.0f);
    }
    return s;
}

struct Progress {
    std::vector<std::pair<std::string, float>> calls;
    TranscribeProgress callback() {
        return [this](std::string_view stage, float f) { calls.emplace_back(std::string(stage), f); };
    }
};

class DriverTest : public ::testing::Test {
protected:
    DriverTest() {
        fs::create_directories(paths::models_dir());
        config.whisper_model = (kModels / "tiny-random.bin").string();
        // Two threads unless a test is about the thread plan: a loaded test machine makes
        // many spinning decoder threads very slow.
        config.threads = 2;
        use_vad("vad-speech.bin");  // present, so loading never looks for it on the network
    }
    void use_vad(const char* file) {
        fs::copy_file(kModels / file, paths::models_dir() / std::string(models::kVadFile),
                      fs::copy_options::overwrite_existing);
    }
    // With `silero` false the driver uses the energy detection, which sees the silences.
    whisper::WhisperTranscriber load(bool silero = false) {
        auto t = whisper::load_model(config, [](std::string_view, float) {});
        EXPECT_TRUE(t) << t.error().full();
        if (!silero) t->vad_model.reset();
        return std::move(*t);
    }
    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    EnvGuard one_pass{"SORVIK_WHISPER_ONE_PASS", std::nullopt};
    config::TranscriptionConfig config;
};

TEST_F(DriverTest, SilenceDecodesNothing) {
    use_vad("vad-silence.bin");
    auto t = load(true);
    Progress progress;
    auto lines = whisper::transcribe_audio(t, noise(20.0), std::nullopt, "", progress.callback());
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_TRUE(lines->empty());
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), std::make_pair(std::string("Detecting speech"), 0.0f));
    EXPECT_EQ(t.last_language->get(), std::nullopt);
}

TEST_F(DriverTest, ParallelDecodersGiveTheSegmentsOfOne) {
    config.threads = 0;  // the worker variable counts only when the engine chooses the threads
    auto t = load();
    const auto samples = bursts(4, 7);
    std::vector<std::vector<EngineSegment>> runs;
    for (const char* workers : {"1", "3"}) {
        EnvGuard w{"SORVIK_WHISPER_WORKERS", workers};
        Progress progress;
        auto lines = whisper::transcribe_audio(t, samples, "de", "", progress.callback());
        ASSERT_TRUE(lines) << lines.error().full();
        runs.push_back(*lines);
        // Chunk progress ends at 0.95 once every chunk is in; a hint leaves nothing to redo.
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_FLOAT_EQ(progress.calls.back().second, 0.95f);
        EXPECT_EQ(progress.calls.back().first, "Transcribing");
    }
    EXPECT_EQ(runs[0], runs[1]);
    for (std::size_t i = 1; i < runs[0].size(); ++i) EXPECT_LE(runs[0][i - 1].start, runs[0][i].start);
    for (const auto& s : runs[0]) EXPECT_EQ(s.lang, "de");
    EXPECT_EQ(t.last_language->get(), std::nullopt);  // a hint leaves the last language alone
}

TEST_F(DriverTest, WithoutAHintTheDominantLanguageIsKeptForTheNextTrack) {
    config.languages = {"de", "fr"};
    auto t = load();
    auto lines = whisper::transcribe_audio(t, bursts(2, 3), std::nullopt, "", {});
    ASSERT_TRUE(lines) << lines.error().full();
    // Random weights hear any language; what matters is that the run's language is kept.
    ASSERT_TRUE(t.last_language->get());
    for (const auto& s : *lines) EXPECT_TRUE(s.lang);
}

TEST_F(DriverTest, TwoPassModeIdentifiesFirst) {
    EnvGuard two{"SORVIK_WHISPER_ONE_PASS", "0"};
    config.languages = {"de"};
    auto t = load();
    Progress progress;
    auto lines = whisper::transcribe_audio(t, bursts(2, 4), std::nullopt, "", progress.callback());
    ASSERT_TRUE(lines) << lines.error().full();
    EXPECT_TRUE(std::any_of(progress.calls.begin(), progress.calls.end(),
                            [](const auto& c) { return c.first == "Identifying languages"; }));
    EXPECT_EQ(t.last_language->get(), std::nullopt);  // two passes neither read nor write it
}

TEST_F(DriverTest, CancellingStopsEveryDecoder) {
    config.threads = 0;
    auto t = load();
    activity::Job job = activity::new_job();
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    EnvGuard w{"SORVIK_WHISPER_WORKERS", "2"};
    int calls = 0;
    auto lines = whisper::transcribe_audio(t, bursts(6), "en", "", [&](std::string_view stage, float) {
        if (stage != "Detecting speech" && ++calls == 1) job.control->cancel = true;
    });
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().full(), "cancelled");
}

TEST_F(DriverTest, TheTrackSwitchboardLoadsTheModelOnceAndRetriesAFailedLoad) {
    config::Config settings;
    settings.transcription = config;
    settings.transcription.whisper_model = (home / "missing.bin").string();
    Transcriber transcriber(settings);
    const auto samples = bursts(1);
    Progress progress;
    EXPECT_FALSE(transcribe_track(transcriber, samples, "", progress.callback()));
    EXPECT_FALSE(transcriber.whisper);  // a failed load leaves the slot empty
    transcriber.config.transcription.whisper_model = config.whisper_model;
    auto first = transcribe_track(transcriber, samples, "", progress.callback());
    ASSERT_TRUE(first) << first.error().full();
    ASSERT_TRUE(transcriber.whisper);
    const auto context = transcriber.whisper->context;
    // Silence: the model is reused without anything to decode; no callback is fine too.
    ASSERT_TRUE(transcribe_track(transcriber, std::vector<float>(2 * whisper::kSampleRate, 0.0f), "", {}));
    EXPECT_EQ(transcriber.whisper->context, context);
}

TEST_F(DriverTest, AttachedFiles) {
    config::Config settings;
    settings.transcription = config;
    settings.transcription.whisper_model = (home / "missing.bin").string();  // reached only by a decode
    Transcriber transcriber(settings);
    // Half a second of audio: no engine is asked.
    const fs::path short_file = home / "short.wav";
    testing::write_file(short_file, testing::pcm16_wav_bytes(16000, 1, std::vector<std::int16_t>(8000)));
    auto text = transcribe_file(settings, transcriber, short_file, {});
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text, "");
    auto broken = transcribe_file(settings, transcriber, home / "none.wav", {});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().full().starts_with("decoding " + (home / "none.wav").string() + ": "))
        << broken.error().full();
}

}  // namespace
}  // namespace sorvik::transcribe

namespace sorvik::transcribe {
namespace {

TEST_F(DriverTest, SpeakerSeparationOfATrack) {
    fs::copy_file(kModels / "speaker-test.onnx", paths::models_dir() / std::string(models::kSpeakerFile));
    if (auto probe = load_diarizer(kModels / "speaker-test.onnx"); !probe)
        GTEST_SKIP() << "speaker separation is unavailable here: " << probe.error().full();
    config::Config settings;
    settings.transcription = config;
    std::vector<EngineSegment> lines(2);
    lines[0] = {.text = "first", .words = {}, .speaker = {}, .lang = {}, .confidence = {}, .start = 0.5, .end = 4.5};
    lines[1] = {.text = "second", .words = {}, .speaker = {}, .lang = {}, .confidence = {}, .start = 5.0, .end = 9.5};
    const auto samples = noise(10.0, 9);
    Progress progress;
    const TrackProgress second{.caller = progress.callback(), .track_name = "remote participants", .index = 1, .count = 2};

    // Switched off: nothing is loaded, nothing is reported, the lines keep no labels.
    Transcriber off(settings);
    off.config.transcription.diarize_remote = false;
    EXPECT_FALSE(identify_speakers(off, lines, samples, "R", second));
    EXPECT_FALSE(off.diarizer.diarizer);
    EXPECT_TRUE(progress.calls.empty());

    Transcriber on(settings);
    auto rows = identify_speakers(on, lines, samples, "R", second);
    ASSERT_TRUE(rows);
    ASSERT_FALSE(rows->empty());
    for (const auto& row : *rows) EXPECT_TRUE(row.label.starts_with("R")) << row.label;
    for (const auto& line : lines) {
        ASSERT_TRUE(line.speaker);
        EXPECT_TRUE(line.speaker->starts_with("R")) << *line.speaker;
    }
    const auto reported = std::find_if(progress.calls.begin(), progress.calls.end(), [](const auto& c) {
        return c.first == "Identifying speakers \u2014 remote participants";
    });
    ASSERT_NE(reported, progress.calls.end());
    EXPECT_FLOAT_EQ(reported->second, 0.5f);
}

TEST_F(DriverTest, AnUnavailableSpeakerModelIsTriedOncePerRun) {
    EnvGuard nowhere{"SORVIK_MODELS_BASE_URL", "http://127.0.0.1:9"};  // nothing listens there
    config::Config settings;
    settings.transcription = config;
    Transcriber t(settings);
    std::vector<EngineSegment> lines(1);
    lines[0].text = "x";
    lines[0].end = 2.0;
    const auto samples = noise(2.0);
    EXPECT_FALSE(identify_speakers(t, lines, samples, "S", TrackProgress{}));
    EXPECT_TRUE(t.diarizer.diarizer_failed);
    EXPECT_FALSE(identify_speakers(t, lines, samples, "S", TrackProgress{}));
    EXPECT_FALSE(lines[0].speaker);
}

}  // namespace
}  // namespace sorvik::transcribe
