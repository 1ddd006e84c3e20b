// The Settings page's plain values, as tables.
#include <gtest/gtest.h>

#include "ui/settings/settings.hpp"

namespace sorvik::ui::settings {
namespace {

// Feeds problem_count straight into tab_entries, so the label depends on Problem levels alone. In
// the last case five checks hold two Problems and three Warnings, which gives "Permissions (2)"
// and the other glyph. Warning, Ok and Unknown together look the same as no checks at all.
TEST(SettingsModelTest, PermissionsCountsOnlyProblems) {
    using health::HealthLevel;
    struct Case {
        std::vector<HealthLevel> levels;
        std::string label;
        std::string glyph;
    };
    const Case cases[] = {
        {{}, "Permissions", "\uE40C"},
        {{HealthLevel::Warning, HealthLevel::Ok, HealthLevel::Unknown}, "Permissions", "\uE40C"},
        {{HealthLevel::Problem, HealthLevel::Warning, HealthLevel::Problem, HealthLevel::Warning, HealthLevel::Warning},
         "Permissions (2)", "\uE4E2"},
    };
    for (const Case& c : cases) {
        std::vector<health::HealthCheck> checks;
        for (HealthLevel level : c.levels) checks.push_back({.level = level});
        const std::vector<TabEntry> tabs = tab_entries(problem_count(checks));
        // Has to stop the test on a wrong count, because the lines below index entries 6 and 7
        // directly.
        ASSERT_EQ(tabs.size(), kTabCount);
        EXPECT_EQ(tabs[6].label, c.label);
        EXPECT_EQ(tabs[6].glyph, c.glyph);
        EXPECT_EQ(tabs[0].label, "General");
        EXPECT_EQ(tabs[7].label, "About");
    }
}

TEST(SettingsModelTest, InterfaceLanguageBoxReadsTheSetting) {
    // Empty and "auto" both mean the system default. Matching is exact: "Auto" with a capital
    // shows nothing, and so does "de", a code this box does not offer.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "System default"}, {"auto", "System default"}, {"ja-JP", "日本語"}, {"ko", "한국어"},
        {"uz", "Oʻzbekcha"},    {"de", ""},                 {"Auto", ""},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(language_closed_text(value), shown) << value;
    const auto choices = language_choices();
    ASSERT_EQ(choices.size(), 6u);
    EXPECT_EQ(choices[0].value, "auto");
    EXPECT_EQ(choices[5].value, "ko");
}

TEST(SettingsModelTest, ChoicesShowNothingForValuesTheyDoNotOffer) {
    const auto beam = beam_size_choices();
    EXPECT_EQ(choice_shown<std::uint64_t>(1, beam), "Fast");
    EXPECT_EQ(choice_shown<std::uint64_t>(5, beam), "Most accurate (about 2× slower)");
    EXPECT_EQ(choice_shown<std::uint64_t>(3, beam), "");
    // The argument only fills in the label of the value 0, here "Automatic (2)". The offered
    // numbers do not stop at it: 4 can still be chosen, while 5 shows nothing.
    const auto parallel = parallel_transcription_choices(2);
    EXPECT_EQ(choice_shown<std::uint64_t>(0, parallel), "Automatic (2)");
    EXPECT_EQ(choice_shown<std::uint64_t>(4, parallel), "4");
    EXPECT_EQ(choice_shown<std::uint64_t>(5, parallel), "");
    EXPECT_EQ(choice_shown<std::string>("Room", shared_mic_choices()), "");
    EXPECT_EQ(choice_shown<config::SystemAudioScope>(config::SystemAudioScope::MeetingApp, system_audio_scope_choices()),
              "only the meeting app");
}

TEST(SettingsModelTest, EditedListsAreSplitTrimmedAndKeepOrderCaseAndRepeats) {
    struct Case {
        std::string text;
        // True makes a line break separate entries as well as a comma; false splits at commas
        // only, so "one\ntwo, three" gives the two entries "one\ntwo" and "three".
        bool lines;
        std::vector<std::string> list;
    };
    // Entries are trimmed after the split and empty ones dropped. That is why "a\r\nb" loses its
    // carriage return, and why text made of commas and blanks gives an empty list rather than a
    // list of empty strings.
    const Case cases[] = {
        {" Zoom ,, Teams \n slack", true, {"Zoom", "Teams", "slack"}},
        {"a\r\nb", true, {"a", "b"}},
        {"alpha , , beta,gamma", false, {"alpha", "beta", "gamma"}},
        {"one\ntwo, three", false, {"one\ntwo", "three"}},
        {"x, X, x", false, {"x", "X", "x"}},
        {"  ,\n, ", true, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_list(c.text, c.lines), c.list) << c.text;
    EXPECT_EQ(join_list(std::vector<std::string>{"a", "b"}), "a, b");
}

// Removing takes out both "ja" entries and leaves the others in their order; adding puts the new
// code at the end. A list holding repeats is therefore valid input.
TEST(SettingsModelTest, UsualLanguagesAppendAndRemoveEveryOccurrence) {
    std::vector<std::string> languages{"ja", "xx", "en", "ja"};
    set_usual_language(languages, "ja", false);
    EXPECT_EQ(languages, (std::vector<std::string>{"xx", "en"}));
    set_usual_language(languages, "ko", true);
    EXPECT_EQ(languages, (std::vector<std::string>{"xx", "en", "ko"}));
    EXPECT_TRUE(automatic_language(""));
    EXPECT_TRUE(automatic_language("auto"));
    EXPECT_FALSE(automatic_language("nl"));
    EXPECT_EQ(language_codes().size(), 16u);
}

TEST(SettingsModelTest, ModelRowEndsShowProgressThenTheFileThenDownload) {
    using Kind = ModelActions::Kind;
    struct Case {
        std::optional<float> progress;
        std::optional<std::uint64_t> size;
        Kind kind;
        float fraction;
        std::string size_text;
    };
    // Progress is looked at first, then the file size, then Download remains. The first row has
    // both a progress and a size, and shows only the progress. Fractions are clamped, 1.5 to 1 and
    // -1 to 0. Sizes are cut down to whole decimal megabytes, not rounded: 547'999'999 bytes is
    // "547 MB" and 999'999 is "0 MB".
    const Case cases[] = {
        {0.25f, 547'000'000, Kind::Progress, 0.25f, ""},
        {1.5f, std::nullopt, Kind::Progress, 1.0f, ""},
        {-1.0f, std::nullopt, Kind::Progress, 0.0f, ""},
        {std::nullopt, 547'999'999, Kind::Present, 0, "547 MB"},
        {std::nullopt, 999'999, Kind::Present, 0, "0 MB"},
        {std::nullopt, std::nullopt, Kind::Download, 0, ""},
    };
    for (const Case& c : cases) {
        const ModelActions a = model_actions(c.progress, false, c.size);
        EXPECT_EQ(a.kind, c.kind);
        // Exact comparison of floats works here because 0.25, 0 and 1 have exact binary forms. A
        // case with a value such as 0.1 needs the same float literal on both sides.
        EXPECT_EQ(a.fraction, c.fraction);
        EXPECT_EQ(a.size_text, c.size_text);
    }
}

TEST(SettingsModelTest, GraphicsLineAndBuiltInOption) {
    using transcribe::whisper::GpuChoice;
    // A choice may hold a device, the name of an integrated GPU, both or neither. The line names
    // the device when there is one. The integrated option needs an integrated name and a true
    // second argument, and a device being present does not hide it.
    const GpuChoice discrete{.device = std::pair{0, std::string("RTX 4060")}, .integrated_name = "Iris Xe"};
    const GpuChoice integrated_only{.integrated_name = "Iris Xe"};
    const GpuChoice none{};
    EXPECT_EQ(gpu_line(discrete, false), "Transcribing on the GPU: RTX 4060");
    EXPECT_TRUE(gpu_line(none, true).starts_with("The graphics driver crashed Sorvik"));
    EXPECT_TRUE(gpu_line(integrated_only, false).starts_with("No dedicated GPU found"));
    EXPECT_TRUE(offer_integrated(discrete, true));
    EXPECT_TRUE(offer_integrated(integrated_only, true));
    EXPECT_FALSE(offer_integrated(integrated_only, false));
    EXPECT_FALSE(offer_integrated(none, true));
    EXPECT_EQ(voices_title(0), "Voices Sorvik recognizes (0)");
}

}  // namespace
}  // namespace sorvik::ui::settings
