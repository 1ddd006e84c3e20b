/*
 * Checks how speakers get their labels and names: microphone voices are merged and one may become
 * ME, service labels are renumbered, and voice profiles are matched with known people. Profiles
 * here are short unit vectors, so a similarity can be read straight from the first coordinate. The
 * labelling functions change the lines in place and report through their result whether there was
 * anything to label, so the tests look at both. Learning likewise changes the list of voices it is
 * given.
 */
#include "transcribe/labels.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace sorvik::transcribe {
namespace {

// A unit profile at `similarity` to {1, 0}.
std::vector<float> at(float similarity) { return {similarity, std::sqrt(1.0f - similarity * similarity)}; }

DiarizedSpeaker row(std::string label, double secs, std::optional<std::vector<float>> profile = std::nullopt) {
    return DiarizedSpeaker{.label = std::move(label), .profile = std::move(profile), .secs = secs};
}

// One line of a second per label, each starting where the one before it ends.
std::vector<EngineSegment> lines_of(const std::vector<std::string>& labels) {
    std::vector<EngineSegment> lines;
    for (std::size_t i = 0; i < labels.size(); ++i)
        lines.push_back({.text = "x", .words = {}, .speaker = labels[i], .lang = {}, .confidence = {},
                         .start = double(i), .end = double(i) + 1.0});
    return lines;
}

// A line without a speaker shows as "-".
std::vector<std::string> labels_of(const std::vector<EngineSegment>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.speaker.value_or("-"));
    return out;
}

Voice known(std::string name, std::vector<float> e, bool me = false) {
    return Voice{std::move(name), std::move(e), 1, me, std::nullopt};
}

TEST(LabelsTest, MicrophoneVoices) {
    // `lines` and `want_lines` pair up by position. `want_rows` follows speaking time, longest
    // first, and not the order of `rows`: with 80 s for L1 and 120 s for L2 it is ME, then L1.
    struct Case {
        const char* what;
        std::vector<DiarizedSpeaker> rows;
        std::vector<std::string> lines;
        std::optional<std::vector<float>> me;
        std::string shared_mic;
        std::vector<std::string> want_lines;
        std::optional<std::vector<std::string>> want_rows;  // none: the single-voice step follows
    };
    // Without a stored voice, ME goes to a voice with at least half the speech: 120 of 200 s is
    // enough, 50 of 120 s is not. With a stored voice only likeness counts, so 60 of 113 s does
    // not make L1 ME when it resembles nobody. In the last case L3's profile is far nearer to L1
    // (about 0.99) than to L2 (about 0.52), yet it joins L2, the voice like the user's.
    const std::vector<Case> cases = {
        {"a 3 s voice is merged into the 120 s one", {row("L1", 120), row("L2", 3)}, {"L1", "L2", "L1"}, {}, "auto",
         {"L1", "L1", "L1"}, std::nullopt},
        {"the larger of 120 s and 80 s holds most of the speech", {row("L1", 80), row("L2", 120)}, {"L1", "L2"}, {},
         "auto", {"L1", "ME"}, std::vector<std::string>{"ME", "L1"}},
        {"no voice holds half: numbered by first appearance", {row("L1", 50), row("L2", 40), row("L3", 30)},
         {"L3", "L1", "L2", "L3"}, {}, "auto", {"L1", "L2", "L3", "L1"}, std::vector<std::string>{"L2", "L3", "L1"}},
        {"8 s stays apart in a room, not under auto", {row("L1", 100), row("L2", 8)}, {"L1", "L2"}, {}, "room",
         {"ME", "L1"}, std::vector<std::string>{"ME", "L1"}},
        {"\"Room\" is auto", {row("L1", 100), row("L2", 8)}, {"L1", "L2"}, {}, "Room", {"L1", "L1"}, std::nullopt},
        {"a stored voice like none: the minor voice merges, nobody is ME",
         {row("L1", 60, at(0.2f)), row("L2", 50, at(0.3f)), row("L3", 3, at(0.1f))}, {"L3", "L2", "L1"},
         std::vector<float>{1, 0}, "auto", {"L1", "L2", "L1"}, std::vector<std::string>{"L1", "L2"}},
        {"the voice like the stored one is ME though smaller",
         {row("L1", 60, at(0.2f)), row("L2", 50, at(0.8f))}, {"L1", "L2"}, std::vector<float>{1, 0}, "auto",
         {"L1", "ME"}, std::vector<std::string>{"L1", "ME"}},
        {"a minor voice merges into the voice like the user's, not the largest",
         {row("L1", 60, at(0.2f)), row("L2", 20, at(0.9f)), row("L3", 3, at(0.1f))}, {"L3", "L1", "L2"},
         std::vector<float>{1, 0}, "auto", {"ME", "L1", "ME"}, std::vector<std::string>{"L1", "ME"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto lines = lines_of(c.lines);
        // Kept in a variable of its own because the call takes a pointer to it; a null pointer
        // means no voice is stored.
        const auto me = c.me ? std::optional<Voice>(known("Me", *c.me, true)) : std::nullopt;
        const auto rows = settle_mic_voices(lines, c.rows, me ? &*me : nullptr, c.shared_mic);
        EXPECT_EQ(labels_of(lines), c.want_lines);
        // Both must agree before either is dereferenced below.
        ASSERT_EQ(rows.has_value(), c.want_rows.has_value());
        if (!rows) continue;
        std::vector<std::string> got;
        for (const auto& r : *rows) got.push_back(r.label);
        EXPECT_EQ(got, *c.want_rows);
    }
}

TEST(LabelsTest, ServiceLabelsAreNumberedInOrderOfFirstAppearance) {
    auto lines = lines_of({"B", "A", "B"});
    // The helper gives every line a label, so the inserted one is cleared afterwards.
    lines.insert(lines.begin() + 1, lines_of({"-"}).front());
    lines[1].speaker.reset();
    ASSERT_TRUE(number_service_labels(lines, "R"));
    // B comes first and becomes R1, A becomes R2, and the line without a label gets the bare
    // prefix and uses up no number.
    EXPECT_EQ(labels_of(lines), (std::vector<std::string>{"R1", "R", "R2", "R1"}));

    auto unlabelled = lines_of({"-"});
    unlabelled[0].speaker.reset();
    // When no line has a label the result is false and the lines stay as they were, without even
    // the bare prefix.
    EXPECT_FALSE(number_service_labels(unlabelled, "S"));
    EXPECT_FALSE(unlabelled[0].speaker);
}

TEST(LabelsTest, Similarity) {
    EXPECT_FLOAT_EQ(voice_similarity(std::vector<float>{0.6f, 0.8f}, std::vector<float>{1, 0}), 0.6f);
    // Vectors of different lengths, or with no elements, count as unlike and do not fail.
    EXPECT_EQ(voice_similarity(std::vector<float>{1}, std::vector<float>{1, 0}), 0.0f);
    EXPECT_EQ(voice_similarity({}, {}), 0.0f);
}

TEST(LabelsTest, RecognitionNamesEachPersonOnce) {
    // The two voices point in opposite directions, so a profile's first coordinate is its likeness
    // to Ana and the negative of it is the likeness to Me. R3 at -0.9 is thus 0.9 like the user.
    const std::vector<Voice> people = {known("Me", {-1, 0}, true), known("Ana", {1, 0})};
    const std::vector<DiarizedSpeaker> rows = {
        row("ME", 40, std::vector<float>{1, 0}),  // the user's own line is never named
        row("R2", 20, at(0.9f)), row("R1", 10, at(0.6f)),
        row("R3", 10, std::vector<float>{-0.9f, 0.43589f}),  // closest to the user's own voice
        row("R4", 10, at(0.5f)),                          // under the threshold
        row("R5", 10),                                    // no profile: no profile stored either
    };
    const auto found = recognise(rows, people);
    EXPECT_EQ(found.names, (std::map<std::string, std::string>{{"R1", "Ana"}}));
    // Profiles are kept for rows that got no name too, sorted by label; only R5, which has none,
    // is left out.
    std::vector<std::string> profiled;
    for (const auto& [label, _] : found.voices.speakers) profiled.push_back(label);
    EXPECT_EQ(profiled, (std::vector<std::string>{"ME", "R1", "R2", "R3", "R4"}));
    EXPECT_EQ(found.voices.speakers.at("R2").secs, 20);
}

TEST(LabelsTest, LearningTheUsersVoice) {
    model::MeetingMeta meta;
    // The spaces around the name must be gone from the learned voice.
    meta.user_name = "  Kari ";
    struct Case {
        const char* what;
        std::vector<DiarizedSpeaker> rows;
        bool learn;
        std::vector<Voice> known;
        bool want;
    };
    // The limits lie between neighbouring cases: 29.9 s is refused and 30 s accepted, and against
    // a stored voice a likeness of 0.45 passes while 0.4 does not. A stored vector of another
    // length has likeness 0 and so refuses the new one.
    const std::vector<Case> cases = {
        {"29.9 s is too little", {row("ME", 29.9, at(1.0f))}, true, {}, false},
        {"30 s is enough", {row("ME", 30, at(1.0f))}, true, {}, true},
        {"not when several voices were found", {row("ME", 60, at(1.0f))}, false, {}, false},
        {"no profile", {row("ME", 60)}, true, {}, false},
        {"close enough to the stored voice", {row("ME", 60, at(0.45f))}, true, {known("Kari", {1, 0}, true)}, true},
        {"too far from the stored voice", {row("ME", 60, at(0.4f))}, true, {known("Kari", {1, 0}, true)}, false},
        {"a stored voice of another length", {row("ME", 60, at(1.0f))}, true, {known("Kari", {1, 0, 0}, true)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Learning writes into the list, so each case works on a copy.
        auto voices = c.known;
        EXPECT_EQ(learn_into(c.rows, c.learn, voices, meta), c.want);
        if (c.want) {
            const Voice* me = own_voice(voices);
            ASSERT_TRUE(me);
            EXPECT_EQ(me->name, "Kari");
        }
    }
    model::MeetingMeta nameless;
    std::vector<Voice> voices;
    // Without a user name in the meeting record, the voice is stored as "Me".
    ASSERT_TRUE(learn_into({row("ME", 30, at(1.0f))}, true, voices, nameless));
    EXPECT_EQ(voices.at(0).name, "Me");
}

}  // namespace
}  // namespace sorvik::transcribe
