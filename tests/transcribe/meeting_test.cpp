// A meeting's tracks through the whole transcription pass on the tiny random-weight model: random
// weights say nothing about the words, so these check the labels, the order, the files and the
// meeting record, and what a cancelled or skipped track leaves behind.
#include "transcribe/meeting.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "audio/writer.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "test_audio.hpp"
#include "transcribe/models.hpp"
#include "transcribe/voices.hpp"
#include "transcribe/whisper.hpp"
#include "util/json.hpp"

namespace sorvik::transcribe {
namespace {

namespace fs = std::filesystem;
using model::TrackKind;
using testing::EnvGuard;
using testing::TempDir;
using testing_audio::noise;

const fs::path kModels = SORVIK_TEST_MODELS;

std::vector<float> silence(double seconds) { return std::vector<float>(std::size_t(seconds * 16000), 0.0f); }

// Bursts of 2 s of noise with 1.5 s of silence after each, after `lead` seconds of silence.
std::vector<float> bursts(int count, unsigned seed, double lead = 0.0) {
    // The lead comes first, so one burst with a lead of 3.5 s starts at 3.5 s and the whole track
    // lasts 7 s.
    auto s = silence(lead);
    for (int i = 0; i < count; ++i) {
        // A seed of its own for each burst keeps them from being copies of one another.
        const auto n = noise(2.0, seed + unsigned(i));
        s.insert(s.end(), n.begin(), n.end());
        // Growing the vector appends 24000 zeros, the 1.5 s of silence after the burst.
        s.resize(s.size() + std::size_t(1.5 * 16000), 0.0f);
    }
    return s;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class MeetingTranscriptionTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so SORVIK_HOME already names the
    // temporary folder, and both the model folder and the meeting are created inside it.
    MeetingTranscriptionTest() {
        fs::create_directories(paths::models_dir());
        fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(models::kVadFile));
        settings.transcription.whisper_model = (kModels / "tiny-random.bin").string();
        settings.transcription.threads = 2;  // a loaded test machine makes many spinning decoder threads slow
        // Remote voices are not separated, which is why the tests expect a bare R or S without a
        // number.
        settings.transcription.diarize_remote = false;
        settings.transcription.language = "en";  // no language detection: quicker on the tiny model
        auto made = meeting::create(settings, "Weekly", model::Source{}, "weekly");
        // A constructor cannot use the ASSERT macros, as they return from the function they stand
        // in.
        EXPECT_TRUE(made) << made.error().full();
        entry = std::move(*made);
    }
    void write_track(TrackKind kind, const std::vector<float>& samples, std::uint32_t rate = 16000) {
        ASSERT_TRUE(audio::write_wav_i16(meeting::track_path(entry, kind), samples, rate));
    }
    // The local model with the energy detection, which sees the silences between bursts.
    Transcriber transcriber() {
        Transcriber t(settings);
        auto loaded = whisper::load_model(settings.transcription, [](std::string_view, float) {});
        EXPECT_TRUE(loaded) << loaded.error().full();
        // Removed after loading, as the loader may have picked up the detection model that the
        // constructor copied into the models folder. Without it the energy detection is used.
        loaded->vad_model.reset();
        t.whisper = std::move(*loaded);
        return t;
    }
    // Reads the record from disk, because `entry` holds only what was known when the meeting was
    // created.
    model::MeetingStatus status() { return meeting::load(entry.dir)->meta.status; }

    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    config::Config settings;
    meeting::MeetingEntry entry;
};

TEST_F(MeetingTranscriptionTest, ATwoTrackMeetingIsLabelledOrderedAndWritten) {
    write_track(TrackKind::Mic, bursts(1, 1));
    // The lead puts the remote burst after the whole 3.5 s microphone track, so the two voices
    // take turns and the order of the merged segments can be checked.
    write_track(TrackKind::System, bursts(1, 40, 3.5));
    std::ofstream(meeting::transcript_path(entry)) << "{}";  // from an earlier analysis
    auto t = transcriber();
    std::vector<std::string> stages;
    auto transcript = transcribe_meeting(settings, t, entry, [&](std::string_view s, float) { stages.emplace_back(s); });
    ASSERT_TRUE(transcript) << transcript.error().full();

    std::map<TrackKind, int> per_track;
    for (std::size_t i = 0; i < transcript->segments.size(); ++i) {
        const auto& s = transcript->segments[i];
        // Numbers run from 1 across both tracks, in the merged order.
        EXPECT_EQ(s.id, i + 1);
        if (i > 0) EXPECT_LE(transcript->segments[i - 1].start, s.start);
        EXPECT_EQ(s.speaker, s.track == TrackKind::Mic ? "ME" : "R");
        ++per_track[s.track];
    }
    EXPECT_GT(per_track[TrackKind::Mic], 0);
    EXPECT_GT(per_track[TrackKind::System], 0);
    EXPECT_EQ(transcript->engine, "whisper.cpp (" + settings.transcription.whisper_model + ")");

    // The file must give back exactly what the call returned, rounding included.
    EXPECT_EQ(meeting::load_raw_transcript(entry).value(), *transcript);
    // The old analysis belonged to the earlier words, so a finished pass removes it.
    EXPECT_FALSE(fs::exists(meeting::transcript_path(entry)));
    EXPECT_TRUE(fs::exists(meeting::transcript_md_path(entry)));
    // Loaded again from the folder, to show that the status, engine and language were saved.
    const auto meta = meeting::load(entry.dir)->meta;
    EXPECT_EQ(meta.status, model::MeetingStatus::Transcribed);
    EXPECT_EQ(meta.stt_engine, transcript->engine);
    EXPECT_EQ(meta.language, transcript->language);
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [](const auto& s) { return s.ends_with("remote participants"); }));
}

TEST_F(MeetingTranscriptionTest, AnImportedRecordingAt48kHzGivesSpeakerS) {
    // 48 kHz: three times the samples of the same bursts at 16 kHz, brought down before decoding.
    std::vector<float> high;
    for (float s : bursts(1, 5))
        for (int k = 0; k < 3; ++k) high.push_back(s);
    // 56000 samples, each written three times, make 168000, which at 48 kHz is still 3.5 s.
    write_track(TrackKind::Mixed, high, 48000);
    auto t = transcriber();
    auto transcript = transcribe_meeting(settings, t, entry, {});
    ASSERT_TRUE(transcript) << transcript.error().full();
    ASSERT_FALSE(transcript->segments.empty());
    for (const auto& s : transcript->segments) {
        EXPECT_EQ(s.speaker, "S");
        EXPECT_EQ(s.track, TrackKind::Mixed);
        // The track lasts 3.5 s, with a hundredth to spare for rounding. Taken as 16 kHz without
        // conversion, it would last 10.5 s and could run past this limit.
        EXPECT_LE(s.end, 3.51);
    }
    EXPECT_TRUE(voices::load_meeting_voices(entry.dir).speakers.empty());  // separation was off
}

TEST_F(MeetingTranscriptionTest, ShortAndSilentTracksAreSkipped) {
    // 47000 / 3 is about 15667 samples, below the 16000 of a full second. The level is well above
    // zero, so only the length can be the reason for skipping it.
    write_track(TrackKind::Mic, std::vector<float>(47000, 0.2f), 48000);  // under a second once at 16 kHz
    write_track(TrackKind::System, silence(30.0));
    Transcriber t(settings);  // no model: neither track reaches the engine
    auto transcript = transcribe_meeting(settings, t, entry, {});
    ASSERT_TRUE(transcript) << transcript.error().full();
    EXPECT_TRUE(transcript->segments.empty());
    EXPECT_FALSE(transcript->language);
    // The model is loaded on demand, so an empty member shows that nothing was decoded.
    EXPECT_FALSE(t.whisper);
    const auto log = read_file(entry.dir / "log.txt");
    // Of the two skipped tracks only the silent one leaves a note in the log; the short one goes
    // unmentioned.
    EXPECT_NE(log.find("system.wav is silent; skipped"), std::string::npos) << log;
    EXPECT_EQ(log.find("mic.wav"), std::string::npos) << log;
    // A pass in which every track was skipped still counts as finished.
    EXPECT_EQ(status(), model::MeetingStatus::Transcribed);
}

TEST_F(MeetingTranscriptionTest, CancellingDuringTheSecondTrackWritesNothing) {
    write_track(TrackKind::Mic, bursts(1, 1));
    write_track(TrackKind::System, bursts(1, 40));
    std::ofstream(meeting::transcript_path(entry)) << "{}";
    auto t = transcriber();
    activity::Job job = activity::new_job();
    // The pass is not handed the job as an argument; this binding is how it gets to see the cancel
    // flag, so the scope must be open before the call.
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    auto transcript = transcribe_meeting(settings, t, entry, [&](std::string_view stage, float) {
        // The stage name of the second track is the signal, so the flag is raised once the
        // microphone track has had its turn and there is finished work to throw away.
        if (stage.ends_with("remote participants")) job.control->cancel = true;
    });
    ASSERT_FALSE(transcript);
    EXPECT_EQ(transcript.error().full(), "cancelled");
    EXPECT_FALSE(fs::exists(meeting::raw_transcript_path(entry)));
    EXPECT_FALSE(fs::exists(meeting::transcript_md_path(entry)));
    // Unlike a finished pass, a cancelled one leaves the earlier analysis in place.
    EXPECT_TRUE(fs::exists(meeting::transcript_path(entry)));
    // The status was set when the pass began and is not put back on cancelling.
    EXPECT_EQ(status(), model::MeetingStatus::Transcribing);
    // No half-written temporary file may stay in the meeting folder either.
    for (const auto& file : fs::directory_iterator(entry.dir))
        EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
}

TEST_F(MeetingTranscriptionTest, AMeetingWithoutTracksFailsAndChangesNothing) {
    const auto before = status();
    Transcriber t(settings);
    auto transcript = transcribe_meeting(settings, t, entry, {});
    ASSERT_FALSE(transcript);
    EXPECT_EQ(transcript.error().full(), "meeting " + entry.meta.id + " has no audio tracks");
    // The missing tracks are noticed before the status is touched, unlike in the cancelled pass
    // above.
    EXPECT_EQ(status(), before);
}

TEST(MeetingTranscriptionSteps, RepeatedSentences) {
    // Only a direct repeat is dropped, and case is ignored, also for letters such as Ä. The end
    // mark counts, so "Hello there!" stays after "Hello there.", and "One." may return once "Two."
    // stands between. The ideographic full stop ends a sentence without a space after it, and
    // blank text becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello there. hello THERE. Hello there! Bye.", "Hello there. Hello there! Bye."},
        {"One. Two. One.", "One. Two. One."},
        {"Ja。ja。 Nein", "Ja。 Nein"},
        {"Ärger. ärger.", "Ärger."},
        {"  ", ""},
        {"no end", "no end"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(drop_repeated_sentences(in), want) << in;
}

TEST(MeetingTranscriptionSteps, RoundingLanguageAndEngine) {
    EXPECT_DOUBLE_EQ(round_centi(12.346), 12.35);
    EXPECT_DOUBLE_EQ(round_centi(1.234), 1.23);
    // 0.125 is exact in binary, so this is a true half: -12.5 hundredths go away from zero to -13.
    EXPECT_DOUBLE_EQ(round_centi(-0.125), -0.13);

    // The first line has a language and a confidence but no speaker, the second a speaker but
    // neither of the others, so filled and empty fields are both carried over.
    const std::vector<TrackLine> lines = {
        {TrackKind::System, {.text = "a", .words = {}, .speaker = {}, .lang = "en", .confidence = 0.876f, .start = 1.234, .end = 2}},
        {TrackKind::Mic, {.text = "b", .words = {}, .speaker = "ME", .lang = {}, .confidence = {}, .start = 3, .end = 4}},
    };
    const auto segments = assemble_segments(lines);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].speaker, "S");  // a line that never got a label
    EXPECT_FLOAT_EQ(*segments[0].confidence, 0.88f);
    EXPECT_DOUBLE_EQ(segments[0].start, 1.23);
    EXPECT_EQ(segments[1].id, 2u);
    EXPECT_FALSE(segments[1].confidence);

    // The language with the greatest weight wins, here 40 against 35, and with no entries there is
    // no language.
    EXPECT_EQ(dominant_language({{"de", 35.0}, {"en", 40.0}}), "en");
    EXPECT_FALSE(dominant_language({}));

    config::TranscriptionConfig remote;
    remote.engine = config::TranscriptionEngine::OpenAi;
    // The trailing space shows that the model name goes into the engine name unchanged.
    remote.openai_model = "m ";
    EXPECT_EQ(engine_name(remote), "openai (m )");
}

}  // namespace
}  // namespace sorvik::transcribe
