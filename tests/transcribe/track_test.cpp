// The track switchboard's own rules: progress shares, the language hint, the vocabulary prompt
// and the timestamped lines of attached media.
#include "transcribe/track.hpp"

#include <gtest/gtest.h>

#include "project/project.hpp"
#include "support/testing.hpp"

namespace sorvik::transcribe {
namespace {

using testing::EnvGuard;
using testing::TempDir;

TEST(TrackProgress, SharesOfTheWhole) {
    std::vector<std::pair<std::string, float>> calls;
    // This is the second of two tracks, so its fraction f is reported as (1 + f) / 2: 0.5 becomes
    // 0.75. Fractions outside 0 to 1 are clamped first, so 1.7 gives 1.0 and -0.3 gives 0.5, the
    // point where this track's share begins.
    TrackProgress second{.caller = [&](std::string_view s, float f) { calls.emplace_back(std::string(s), f); },
                         .track_name = "remote participants", .index = 1, .count = 2};
    report_progress(second, "Transcribing", 0.5f);
    // The function object from callback() and the direct call below must scale and clamp just as
    // report_progress does.
    second.callback()("Transcribing", 1.7f);
    second("Transcribing", -0.3f);
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].first, "Transcribing \u2014 remote participants");
    EXPECT_FLOAT_EQ(calls[0].second, 0.75f);
    EXPECT_FLOAT_EQ(calls[1].second, 1.0f);
    EXPECT_FLOAT_EQ(calls[2].second, 0.5f);
}

TEST(TrackLanguage, Hint) {
    config::TranscriptionConfig c;
    // The setting is trimmed and lowercased before it is compared, beyond ASCII too, and both
    // "auto" and an empty setting mean no hint.
    for (const auto& [setting, want] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {" Auto ", std::nullopt}, {"", std::nullopt}, {" DE ", "de"}, {"\u00c9S", "\u00e9s"}}) {
        c.language = setting;
        EXPECT_EQ(language_hint(c), want) << setting;
    }
}

TEST(TrackPrompt, SpellingsInOrder) {
    model::MeetingMeta m;
    m.participants = {" A ", "A", "B"};
    // Participants come before the vocabulary, so the trimmed entries are A, A, B, A.
    EXPECT_EQ(build_prompt({"A"}, &m), "A, B, A.");  // only the neighbouring repeat goes
    EXPECT_EQ(build_prompt({}, nullptr), "");
    const model::MeetingMeta empty;
    EXPECT_EQ(build_prompt({" ", ""}, &empty), "");

    model::MeetingMeta titled;
    titled.title = " Roadmap ";
    EXPECT_EQ(build_prompt({"Kubernetes"}, &titled), "Roadmap, Kubernetes.");

    // 701 characters of entries: cut to 600 (whole characters), then the full stop.
    const std::string long_entry(350, 'x');
    std::string wide;
    for (int i = 0; i < 349; ++i) wide += "\u00e9";
    // 350 characters, a two-character separator and 349 more make 701. The limit leaves room for
    // 600 - 352 = 248 of the accented letters, which take two bytes each in UTF-8, hence substr(0,
    // 248 * 2) below.
    const std::string prompt = build_prompt({long_entry, wide});
    EXPECT_EQ(prompt, long_entry + ", " + std::string(wide.substr(0, 248 * 2)) + ".");
}

TEST(TrackPrompt, ProjectNamesAndVocabulary) {
    TempDir home;
    // Set before the save, so that the project is written to and looked up in the temporary
    // directory.
    EnvGuard env{"SORVIK_HOME", home.path().string()};
    model::Project p;
    p.id = "apollo";
    p.name = "Apollo";
    // A role after a bracket, a comma or a dash is cut off, leaving the bare name.
    p.participants = {"Dana (PM)", "Eli, design", "Fay \u2014 QA", "Gus"};
    p.vocabulary = {" Saturn V "};
    ASSERT_TRUE(project::save(p));
    model::MeetingMeta m;
    m.participants = {"Ana"};
    m.project = "apollo";
    // The order is meeting participants, project participants, project vocabulary, then the
    // caller's vocabulary. The project's own name is not added.
    EXPECT_EQ(build_prompt({"LOX"}, &m), "Ana, Dana, Eli, Fay, Gus, Saturn V, LOX.");
    m.project = "gone";  // a project that cannot be read adds nothing
    EXPECT_EQ(build_prompt({"LOX"}, &m), "Ana, LOX.");
}

TEST(TrackLines, Timestamps) {
    // Seconds are cut, not rounded: 125.9 reads 02:05 and 3599.99 stays 59:59. A negative start
    // counts as zero, and the hour field appears once the start reaches an hour.
    std::vector<EngineSegment> segs(4);
    segs[0].start = 125.9;
    segs[0].text = "hello";
    segs[1].start = -0.2;
    segs[1].text = "before";
    segs[2].start = 3599.99;
    segs[2].text = "last minute";
    segs[3].start = 3661.0;
    segs[3].text = "an hour in";
    EXPECT_EQ(timestamped_lines(segs),
              (std::vector<std::string>{"[02:05] hello", "[00:00] before", "[59:59] last minute", "[01:01:01] an hour in"}));
}

}  // namespace
}  // namespace sorvik::transcribe
