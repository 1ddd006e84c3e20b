/*
 * Checks how voice profiles are matched, learned and stored. Matching compares an embedding with a
 * list of known voices, and learning changes that list in place, so the steps of the learning test
 * build on one another. The file tests point SORVIK_HOME at a temporary directory, write through
 * the save functions or put raw text in place, and read the result back. They cover the shared
 * list of known voices, where a damaged file is set aside, and the profiles kept with a single
 * meeting.
 */
#include "transcribe/voices.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "paths/paths.hpp"
#include "support/testing.hpp"

namespace sorvik::transcribe::voices {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

Voice voice(std::string name, std::vector<float> e, std::uint32_t meetings = 1, bool me = false) {
    return Voice{std::move(name), std::move(e), meetings, me, std::nullopt};
}

TEST(VoicesTest, BestMatch) {
    EXPECT_FALSE(best_match({}, std::vector<float>{1, 0}));
    // A profile of another length cannot be compared and scores 0, yet it is still returned as the
    // best one. A caller has to look at the score, not just at whether there is a match.
    const std::vector<Voice> other_length = {voice("a", {1, 0, 0})};
    EXPECT_EQ(best_match(other_length, std::vector<float>{1, 0}), (std::pair<std::size_t, float>{0, 0.0f}));
    // Against (0, 1) the scores are 0.8, 0, 0.8 and 0 for the entry of another length, so "a" and
    // "c" tie.
    const std::vector<Voice> known = {voice("a", {0.6f, 0.8f}), voice("b", {1, 0}), voice("c", {0.6f, 0.8f}),
                                      voice("d", {0, 1, 0})};
    EXPECT_EQ(best_match(known, std::vector<float>{0, 1}), (std::pair<std::size_t, float>{2, 0.8f}));  // the later of equals
    EXPECT_EQ(best_match(known, std::vector<float>{1, 0})->first, 1u);
}

TEST(VoicesTest, LearningBlendsRenamesOrAppends) {
    std::vector<Voice> known = {voice("Anna", {1, 0}, 10), voice("Bo", {0, 1}, 0), voice("Me", {0, 1}, 2, true)};
    const auto before = known;

    // An empty name, a name of nothing but white space (U+3000 is the ideographic space) and an
    // empty embedding must leave the list untouched.
    for (const auto& [name, e] : std::vector<std::pair<std::string, std::vector<float>>>{{"", {1, 0}}, {" \u3000 ", {1, 0}}, {"Anna", {}}}) {
        learn_voice(known, name, e, false);
        EXPECT_EQ(known, before) << "'" << name << "'";
    }

    // Ten meetings weigh four: (4·(1,0) + (0,1)) / √17.
    learn_voice(known, "  aNNA ", std::vector<float>{0, 1}, false);
    EXPECT_EQ(known[0].name, "aNNA");
    EXPECT_EQ(known[0].meetings, 11u);
    EXPECT_NEAR(known[0].embedding[0], 4 / std::sqrt(17.0f), 1e-6);
    EXPECT_NEAR(known[0].embedding[1], 1 / std::sqrt(17.0f), 1e-6);
    EXPECT_TRUE(known[0].updated);

    // Zero meetings: the new embedding, normalised.
    learn_voice(known, "Bo", std::vector<float>{3, 4}, false);
    EXPECT_NEAR(known[1].embedding[0], 0.6f, 1e-6);
    EXPECT_EQ(known[1].meetings, 1u);

    // Another length replaces the profile as given.
    learn_voice(known, "bo", std::vector<float>{3, 4, 0}, false);
    EXPECT_EQ(known[1].embedding, (std::vector<float>{3, 4, 0}));

    // The user's own voice is found by its flag, whatever the name; without the flag its name is
    // just another voice.
    learn_voice(known, "Me", std::vector<float>{1, 0}, false);
    ASSERT_EQ(known.size(), 4u);
    EXPECT_FALSE(known[3].me);
    EXPECT_EQ(known[3].meetings, 1u);
    // Finds entry 2 by its flag, renames it and raises its count from 2 to 3; nothing is appended.
    learn_voice(known, "Sam", std::vector<float>{1, 0}, true);
    EXPECT_EQ(known[2].name, "Sam");
    EXPECT_EQ(known[2].meetings, 3u);
    ASSERT_EQ(known.size(), 4u);

    std::vector<Voice> none;
    // With no flagged entry to find, a new one is appended and flagged.
    learn_voice(none, "Sam", std::vector<float>{1, 0}, true);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].me);
}

class VoicesFileTest : public ::testing::Test {
protected:
    TempDir home;
    // Must stay below home: members are initialised in the order of declaration, and this one
    // reads the directory's path.
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
};

TEST_F(VoicesFileTest, KnownVoicesRoundTripAndBadFilesReadEmpty) {
    // No file has been written yet, which reads as an empty list.
    EXPECT_TRUE(load_known_voices().empty());
    ASSERT_TRUE(save_known_voices({}));
    EXPECT_EQ(testing::read_file(paths::app_dir() / "voices.json"), "[]");

    std::vector<Voice> known;
    learn_voice(known, "Anna", std::vector<float>{0.6f, 0.8f}, false);
    // This entry has no update time and a value that JSON cannot express; both are written as
    // null.
    known.push_back(voice("Old", {0.1f, std::nanf("")}, 2));
    ASSERT_TRUE(save_known_voices(known));
    const std::string text = testing::read_file(paths::app_dir() / "voices.json");
    // Pins the order of the fields, the indentation and the short form of the floats: 0.6, not the
    // digits of its double value.
    EXPECT_NE(text.find("\"name\": \"Anna\",\n    \"embedding\": [\n      0.6,\n      0.8\n    ],\n    \"meetings\": 1,\n    \"me\": false,\n    \"updated\": \""), std::string::npos) << text;
    EXPECT_NE(text.find("\"updated\": null"), std::string::npos);
    EXPECT_NE(text.find("null\n    ],"), std::string::npos);  // a value that is not finite

    const auto back = load_known_voices();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Anna");
    // Exact equality: the short decimal form must give back the same float.
    EXPECT_EQ(back[0].embedding, known[0].embedding);
    ASSERT_TRUE(back[0].updated);
    EXPECT_EQ(back[0].updated->instant, known[0].updated->instant);
    EXPECT_FALSE(back[1].updated);
    // The null comes back as NaN, which is unequal even to itself, so the two lists cannot be
    // compared as a whole.
    EXPECT_TRUE(std::isnan(back[1].embedding[1]));

    struct Case {
        const char* text;
        std::size_t voices;  // 0: the file reads as empty
    };
    // A damaged file is kept aside under its own name, once, and the list starts anew.
    const auto damaged_copies = [] {
        std::vector<std::string> texts;
        for (const auto& e : fs::directory_iterator(paths::app_dir())) {
            if (e.path().filename().string().starts_with("voices.json.damaged-")) texts.push_back(testing::read_file(e.path()));
        }
        // Directory order is unspecified, so both sides are sorted before they are compared.
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    std::vector<std::string> kept;
    // The first four do not read: an object instead of a list, a repeated key, a name of the wrong
    // type and a cut-off text. In the last, the unknown key is ignored and absent fields take
    // their defaults.
    for (const Case& c : {Case{R"({"name": "a"})", 0}, Case{R"([{"name": "a", "name": "b"}])", 0},
                          Case{R"([{"name": 5}])", 0}, Case{"[", 0}, Case{R"([{"extra": 1}, {"name": "b", "me": true}])", 2}}) {
        testing::write_file(paths::app_dir() / "voices.json", c.text);
        const auto read = load_known_voices();
        EXPECT_EQ(read.size(), c.voices) << c.text;
        if (c.voices == 2) {
            EXPECT_EQ(read[0], Voice{});
            EXPECT_TRUE(read[1].me);
            EXPECT_EQ(read[1].meetings, 0u);
        } else {
            kept.emplace_back(c.text);
            // The damaged file is moved away, not copied, so the next load finds no file.
            EXPECT_FALSE(fs::exists(paths::app_dir() / "voices.json")) << c.text;
        }
    }
    std::sort(kept.begin(), kept.end());
    // The four texts must all be there, each once, so a later damaged file may not replace an
    // earlier copy.
    EXPECT_EQ(damaged_copies(), kept);

    // A save never writes over a file that does not read: it once left only "Me", silently.
    testing::write_file(paths::app_dir() / "voices.json", "[{\"name\": \"Anna\", ");
    std::vector<Voice> me;
    learn_voice(me, "Me", std::vector<float>{1.0f, 0.0f}, true);
    // No load comes before this save, so the save itself has to notice the damaged file and set it
    // aside.
    ASSERT_TRUE(save_known_voices(me));
    EXPECT_EQ(load_known_voices().size(), 1u);
    kept.emplace_back("[{\"name\": \"Anna\", ");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(damaged_copies(), kept);
}

TEST_F(VoicesFileTest, MeetingProfiles) {
    const fs::path meeting = home / "m1";
    EXPECT_EQ(meeting_voices_path(meeting), meeting / "voices.json");
    EXPECT_TRUE(load_meeting_voices(meeting).speakers.empty());
    MeetingVoices v;
    v.speakers["R2"] = {{0.5f, -0.25f}, 12.5};
    v.speakers["L1"] = {{1.0f}, 3.0};
    ASSERT_TRUE(write_json_meeting_voices(meeting_voices_path(meeting), v));
    const std::string text = testing::read_file(meeting / "voices.json");
    // Speakers are written in label order, although R2 was added first.
    EXPECT_LT(text.find("\"L1\""), text.find("\"R2\""));
    EXPECT_EQ(load_meeting_voices(meeting), v);
    testing::write_file(meeting / "voices.json", "not json");
    // Unreadable profiles of a meeting count as none.
    EXPECT_TRUE(load_meeting_voices(meeting).speakers.empty());
}

}  // namespace
}  // namespace sorvik::transcribe::voices
