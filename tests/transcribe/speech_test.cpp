// Diarization of real synthetic speech: espeak-ng speaks in clearly different voices, sox joins
// the utterances into one 16 kHz track with a known timeline, and the generated fixed-operation
// speaker model embeds it through ONNX Runtime.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "transcribe/boundaries.hpp"
#include "transcribe/diarize.hpp"
#include "transcribe/fbank.hpp"
#include "transcribe/voices.hpp"

namespace sorvik::transcribe {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path kModels = SORVIK_TEST_MODELS;

struct Voiced {
    std::string name;   // espeak-ng voice
    std::string pitch;  // 0 to 99
};

struct Turn {
    Voiced voice;
    std::string text;
};

struct Meeting {
    std::vector<float> samples;
    std::vector<EngineSegment> segments;  // one per turn, in order
    std::vector<std::string> voices;      // the voice of each segment
};

bool tools_present() { return fs::exists("/usr/bin/espeak-ng") && fs::exists("/usr/bin/sox"); }

std::vector<float> read_floats(const fs::path& p) {
    const std::string bytes = testing::read_file(p);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Speaks each turn, pads it with 0.4 s of silence, and joins the turns with sox. Each turn is one
// segment whose words are spread over its speech by their lengths.
Meeting speak(const TempDir& dir, const std::vector<Turn>& turns) {
    Meeting m;
    std::vector<std::string> join = {"/usr/bin/sox"};
    double at = 0.0;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const fs::path raw = dir / fmt::format("turn{}.wav", i);
        const fs::path padded = dir / fmt::format("turn{}.16k.wav", i);
        const auto spoken = testing::run_program({"/usr/bin/espeak-ng", "-v", turns[i].voice.name, "-p", turns[i].voice.pitch, "-w", raw.string(), turns[i].text});
        EXPECT_EQ(spoken.exit_code, 0) << spoken.err;
        const auto converted = testing::run_program(
            {"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", padded.string(), "pad", "0", "0.4"});
        EXPECT_EQ(converted.exit_code, 0) << converted.err;
        const auto samples = testing::run_program({"/usr/bin/soxi", "-s", padded.string()});
        const double secs = std::stod(samples.out) / 16000.0;
        join.push_back(padded.string());

        EngineSegment s;
        s.text = turns[i].text;
        s.start = at;
        s.end = at + secs - 0.4;
        std::vector<std::string> words;
        std::size_t letters = 0;
        for (std::size_t p = 0; p < s.text.size();) {
            const std::size_t q = std::min(s.text.find(' ', p + 1), s.text.size());
            words.push_back((p == 0 ? " " : "") + s.text.substr(p, q - p));
            letters += q - p;
            p = q;
        }
        double t = s.start;
        for (const auto& w : words) {
            const double len = (s.end - s.start) * double(w.size()) / double(letters + words.size());
            s.words.push_back({w, t, t + len * 0.9});
            t += len;
        }
        m.segments.push_back(std::move(s));
        m.voices.push_back(turns[i].voice.name);
        at += secs;
    }
    const fs::path all = dir / "meeting.raw";
    join.insert(join.end(), {"-e", "floating-point", "-b", "32", "-t", "raw", all.string()});
    const auto joined = testing::run_program(join);
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    m.samples = read_floats(all);
    return m;
}

// A low man's voice, a high woman's voice and a whisper.
const std::vector<Voiced> kVoices = {{"en-us", "20"}, {"en-us+f4", "90"}, {"en+whisper", "50"}};

std::vector<Turn> meeting_turns(int variant) {
    const std::vector<std::string> lines = {
        "The quarterly numbers look better than we expected, and the team has done careful work.",
        "I am not sure the release date holds, because the testing took longer than planned.",
        "Let us agree on the budget first, and then we can talk about hiring for the spring.",
        "We should write down the open questions so that nobody forgets them next week.",
        "The customer asked for a shorter report with fewer charts and a clear summary.",
        "Maybe we can move the review to Thursday afternoon, if that works for everyone here.",
    };
    const std::vector<int> order = variant == 0 ? std::vector<int>{0, 1, 2, 0, 2, 1} : std::vector<int>{2, 0, 1, 1, 0, 2};
    std::vector<Turn> turns;
    for (std::size_t i = 0; i < order.size(); ++i)
        turns.push_back({kVoices[std::size_t(order[i])], lines[(i + std::size_t(variant) * 3) % lines.size()] + " " +
                                                             lines[(i + std::size_t(variant) * 3 + 1) % lines.size()]});
    return turns;
}

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tools_present()) SORVIK_SKIP_WITHOUT_TOOL("espeak-ng and sox are needed");
        auto d = load_diarizer(kModels / "speaker-test.onnx");
        ASSERT_TRUE(d) << d.error().full();
        diarizer = std::move(*d);
    }
    TempDir dir;
    Diarizer diarizer;
    // The test model's similarities lie on a scale of their own (different voices are still far
    // more alike than with a trained model), so both thresholds are set for it.
    testing::EnvGuard threshold{"SORVIK_DIAR_THRESHOLD", "0.5"};
    testing::EnvGuard profile{"SORVIK_DIAR_PROFILE", "0.9"};
};

TEST_F(SpeechTest, SpeakersFollowTheTimeline) {
    Meeting m = speak(dir, meeting_turns(0));
    const auto speakers = diarize::diarize(diarizer, m.segments, m.samples, 8, "R");
    ASSERT_EQ(speakers.size(), 3u);
    // Each voice has exactly one label and each label one voice, turn by turn.
    std::map<std::string, std::set<std::string>> labels_of_voice;
    std::map<std::string, std::set<std::string>> voices_of_label;
    ASSERT_EQ(m.segments.size(), m.voices.size()) << "a turn was split";
    for (std::size_t i = 0; i < m.segments.size(); ++i) {
        labels_of_voice[m.voices[i]].insert(*m.segments[i].speaker);
        voices_of_label[*m.segments[i].speaker].insert(m.voices[i]);
    }
    for (const auto& [voice, labels] : labels_of_voice) EXPECT_EQ(labels.size(), 1u) << voice;
    for (const auto& [label, voices] : voices_of_label) EXPECT_EQ(voices.size(), 1u) << label;
    EXPECT_EQ(*m.segments[0].speaker, "R1");
    for (const auto& s : speakers) {
        EXPECT_TRUE(s.profile) << s.label;
        EXPECT_GT(s.secs, 5.0) << s.label;
    }
}

TEST_F(SpeechTest, KnownVoiceIsRecognisedInTheNextMeeting) {
    // Meeting one: learn each voice from its turns.
    Meeting first = speak(dir, meeting_turns(0));
    std::vector<Voice> known;
    for (const auto& voice : kVoices) {
        std::vector<std::pair<double, double>> ranges;
        for (std::size_t i = 0; i < first.segments.size(); ++i)
            if (first.voices[i] == voice.name) ranges.emplace_back(first.segments[i].start, first.segments[i].end);
        const auto profile = diarize::embed_ranges(diarizer, first.samples, ranges);
        ASSERT_TRUE(profile) << voice.name;
        voices::learn_voice(known, voice.name, *profile, voice.name == kVoices[0].name);
    }
    // Meeting two, other sentences in another order: each speaker's profile finds its voice.
    TempDir second_dir;
    Meeting second = speak(second_dir, meeting_turns(1));
    const auto speakers = diarize::diarize(diarizer, second.segments, second.samples, 8, "R");
    ASSERT_EQ(speakers.size(), 3u);
    for (const auto& s : speakers) {
        std::string voice;
        for (std::size_t i = 0; i < second.segments.size(); ++i)
            if (second.segments[i].speaker == s.label) voice = second.voices[i];
        ASSERT_TRUE(s.profile);
        const auto match = voices::best_match(known, *s.profile);
        ASSERT_TRUE(match);
        EXPECT_EQ(known[match->first].name, voice) << s.label << " similarity " << match->second;
    }
}

}  // namespace
}  // namespace sorvik::transcribe
