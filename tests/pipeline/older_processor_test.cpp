// The program on a processor without AVX2: `sorvik transcribe` under qemu's user-mode emulator
// with a Nehalem processor (SSE4.2, no AVX) runs the engine's baseline code and writes the same
// transcript as the run on this computer's own processor.
#include <gtest/gtest.h>

#include "audio/writer.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "transcribe/models.hpp"
#include "transcribe/test_audio.hpp"

namespace sorvik::pipeline {
namespace {

namespace fs = std::filesystem;
using model::TrackKind;

const fs::path kModels = SORVIK_TEST_MODELS;
const fs::path kQemu = "/usr/bin/qemu-x86_64";

TEST(OlderProcessor, TranscribesAsTheNativeProcessorDoes) {
    if (testing::built_with_address_sanitizer()) GTEST_SKIP() << "no emulated run under the sanitizers";
    if (!fs::exists(kQemu)) SORVIK_SKIP_WITHOUT_TOOL("qemu-x86_64 (Debian's qemu-user) is not installed");
    testing::TempDir home;
    testing::EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    fs::create_directories(paths::models_dir());
    fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(transcribe::models::kVadFile));
    config::Config settings;
    settings.transcription.whisper_model = (kModels / "tiny-random.bin").string();
    settings.transcription.threads = 2;
    settings.transcription.diarize_remote = false;
    settings.transcription.language = "en";
    ASSERT_TRUE(config::save(settings));
    // One short track: emulation is some twenty times slower than the processor.
    auto entry = meeting::create(settings, "Budget", model::Recorded{}, "budget").value();
    ASSERT_TRUE(audio::write_wav_i16(meeting::track_path(entry, TrackKind::Mic),
                                     transcribe::testing_audio::noise(1.5, 3), 16000));
    ASSERT_TRUE(meeting::update_status(entry, model::MeetingStatus::Recorded, std::nullopt));

    const std::map<std::string, std::optional<std::string>> env{
        {"SORVIK_HOME", home.path().string()}, {"SORVIK_SECRET_KEY_FILE", (home / "key").string()}};
    struct Run {
        std::vector<std::string> texts;
        std::string log;
    };
    const auto transcribe = [&](std::vector<std::string> prefix) {
        // -v: the engine's lines, the processor code among them, on the error stream.
        prefix.insert(prefix.end(), {testing::sorvik_exe(), "-v", "transcribe", "latest", "--force"});
        const auto run = testing::run_program(prefix, env);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        Run out{.log = run.err};
        const auto transcript = meeting::load_raw_transcript(entry);
        EXPECT_TRUE(transcript) << (transcript ? "" : transcript.error().full());
        if (transcript)
            for (const auto& s : transcript->segments) out.texts.push_back(s.text);
        return out;
    };
    const Run native = transcribe({});
    const Run older = transcribe({kQemu.string(), "-cpu", "Nehalem"});
    EXPECT_FALSE(native.texts.empty());
    EXPECT_EQ(older.texts, native.texts);
    EXPECT_NE(older.log.find("SSE2 processor code"), std::string::npos) << older.log;
    EXPECT_EQ(native.log.find("SSE2 processor code"), std::string::npos) << native.log;
}

}  // namespace
}  // namespace sorvik::pipeline
