// The first-run onboarding in the window: a fresh data folder starts in it, the cards are walked
// with the footer, and only Finish writes `onboarded` (with automatic recording and start at
// login as chosen); the About tab starts it again without changing what is stored.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "config/config.hpp"
#include "support/testing.hpp"
#include "ui/app/app.hpp"
#include "paths/paths.hpp"

namespace sorvik::ui::app {
namespace {

using onboarding::Move;
using onboarding::MoveOutcome;
using testing::AppFixture;

// The moves are tested on the bare state, without a window. move() changes the step and returns
// what the caller still has to do, so both are checked after each call.
TEST(OnboardingMovesTest, EachCardOffersOnlyItsMoves) {
    struct Case {
        std::uint32_t step;
        Move move;
        std::uint32_t after;
        // Empty means neither save nor finish: the move is not offered on that card, or it only
        // changes the step.
        MoveOutcome outcome;
    };
    // Cards count from 0 to 4. Skip on card 0 jumps to 4 and saves nothing, while on card 2 it is
    // not offered and the step stays 2. Continue saves on the way from 3 to 4, but does nothing on
    // 4, where only Finish is left.
    const Case cases[] = {
        {0, Move::Back, 0, {}},           {0, Move::Continue, 1, {.save = true}},
        {0, Move::Skip, 4, {}},           {0, Move::Finish, 0, {}},
        {2, Move::Back, 1, {}},           {2, Move::Skip, 2, {}},
        {3, Move::Continue, 4, {.save = true}}, {4, Move::Continue, 4, {}},
        {4, Move::Finish, 4, {.save = true, .finish = true}},
        {9, Move::Finish, 9, {.save = true, .finish = true}},  // past the end counts as the last card
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.step << " " << static_cast<int>(c.move));
        onboarding::OnboardingState state;
        state.step = c.step;
        EXPECT_EQ(onboarding::move(state, c.move), c.outcome);
        EXPECT_EQ(state.step, c.after);
    }
    // The footer has to agree with the table above: Skip only where it moves, Back from where
    // there is a card before, Finish on the last card.
    EXPECT_EQ(onboarding::footer_buttons(0), (onboarding::FooterButtons{.back = false, .skip = true, .finish = false}));
    EXPECT_EQ(onboarding::footer_buttons(2), (onboarding::FooterButtons{.back = true, .skip = false, .finish = false}));
    EXPECT_EQ(onboarding::footer_buttons(4), (onboarding::FooterButtons{.back = true, .skip = false, .finish = true}));
}

// The order of the cards counts too, as the ids are compared as a list.
TEST(OnboardingModelCardsTest, ThreeOfferedModelsAndWhatEachShows) {
    std::vector<std::string_view> ids;
    for (const onboarding::ModelCard& c : onboarding::model_cards()) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{"large-v3-turbo-q5_0", "large-v3-q5_0", "base"}));

    using Kind = onboarding::ModelDownloadState::Kind;
    // What a card knows about its model: the fraction of a running download, if there is one,
    // whether the file is present, and whether the card is chosen.
    struct Case {
        const char* name;
        std::optional<float> progress;
        bool present, chosen;
        onboarding::ModelDownloadState shown;
    };
    // A running download wins over a present file and over the choice. Its fraction is kept within
    // 0 and 1: 1.7 shows as 1. Not-a-number needs a rule of its own and shows as 0, since it
    // compares false with both bounds and a plain clamp would pass it on. The button appears only
    // on the chosen card.
    const Case cases[] = {
        {"running", 0.4f, false, false, {Kind::Progress, 0.4f}},
        {"running over a present file", 0.1f, true, true, {Kind::Progress, 0.1f}},
        {"fraction past the end", 1.7f, false, true, {Kind::Progress, 1.0f}},
        {"fraction not a number", std::nanf(""), false, true, {Kind::Progress, 0.0f}},
        {"present", std::nullopt, true, false, {Kind::Downloaded}},
        {"absent, chosen", std::nullopt, false, true, {Kind::DownloadButton}},
        {"absent, not chosen", std::nullopt, false, false, {Kind::Nothing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onboarding::model_download_state(c.progress, c.present, c.chosen), c.shown);
    }
}

// A data folder whose config does not say `onboarded`, so the app starts in the onboarding. Tests
// use start() of this class and not the one of `f`, because it also replaces the login setting.
class OnboardingTest : public ::testing::Test {
protected:
    AppFixture f{"seen_version = \"0.3.4\"\ncheck_updates = false\n"};
    bool login_on = false;
    App& start() {
        App& app = f.start();
        // Start at login is kept in `login_on`, so Finish does not change the machine's own
        // setting and a test can read what was chosen.
        app.settings.start_at_login = {.is_enabled = [this] { return login_on; },
                              .enable = [this]() -> Status {
                                  login_on = true;
                                  return {};
                              },
                              .disable = [this]() -> Status {
                                  login_on = false;
                                  return {};
                              }};
        return app;
    }
    // The card's jobs have delivered and the card is drawn at its final height.
    void settle_card() {
        f.runner.run(1);  // a card starts its jobs in its first frame
        // Refers into the optional, so this helper may be called only while the onboarding is
        // open, not after Finish.
        onboarding::OnboardingState& s = *f.app().onboarding;
        ASSERT_TRUE(sorvik::testing::eventually([&] {
            // A job that was never started counts as done, so a card without jobs passes at once.
            return (!s.checks_job || s.checks_job->has_result()) && (!s.probe_job || s.probe_job->has_result());
        }));
        // These frames take the results and lay the card out again. Its buttons move with its
        // height, and a click sent earlier could miss them.
        f.runner.run(3);
    }
    // Reads the config back from disk, to tell what was written from what the window merely holds.
    // If that fails the test is marked failed and goes on with defaults instead of dereferencing
    // an empty result.
    config::Config stored() {
        auto loaded = config::load();
        EXPECT_TRUE(loaded.has_value());
        return loaded ? *loaded : config::Config{};
    }
};

TEST_F(OnboardingTest, FreshFolderSkipsToTheLastCardAndFinishWritesTheChoices) {
    App& app = start();
    f.runner.run(2);
    ASSERT_TRUE(app.onboarding.has_value());
    EXPECT_TRUE(f.runner.log().find("Welcome to Sorvik"));
    EXPECT_EQ(f.runner.log().find_id("onboarding-back"), nullptr);
    app.config.user_name = "Aiko";  // typed on the first card, kept by Finish's write
    f.runner.click_id("onboarding-skip");
    f.runner.run(1);
    EXPECT_EQ(app.onboarding->step, 4u);
    EXPECT_FALSE(stored().onboarded);  // skipping writes nothing
    const widgets::Rect toggle = f.runner.find_id("onboarding-record").rect;
    EXPECT_FLOAT_EQ(toggle.w, 44);
    EXPECT_FLOAT_EQ(toggle.h, 24);
    // One click turns it off, so recording automatically was on until now; Finish must carry this
    // into `recording.enabled`.
    f.runner.click_id("onboarding-record");
    EXPECT_FALSE(app.onboarding->record_automatically);
    // The footer's last button ends at the card's right edge.
    EXPECT_NEAR(f.runner.find_id("onboarding-finish").rect.right(), f.runner.find_id("onboarding-card").rect.right(), 2);
    f.runner.click_id("onboarding-finish");
    EXPECT_FALSE(app.onboarding.has_value());
    const config::Config written = stored();
    EXPECT_TRUE(written.onboarded);
    EXPECT_FALSE(written.recording.enabled);
    EXPECT_EQ(written.user_name, "Aiko");
    // Nothing on the card was clicked for this: start at login is chosen unless it is turned off.
    EXPECT_TRUE(login_on);
    EXPECT_EQ(app.page, Page::Meetings);
    ASSERT_FALSE(app.toasts.empty());
    // The text depends on the recording choice; with automatic recording on, the next test expects
    // the other one.
    EXPECT_EQ(app.toasts.back().text, "You're all set. Use \u201CRecord now\u201D to record a meeting.");
}

TEST_F(OnboardingTest, ContinueWritesEachCardAndTranscribeOffTurnsNotesOff) {
    App& app = start();
    // Both replacements are set before the first frame, as a card starts its jobs in the first
    // frame it is drawn.
    app.onboarding->run_checks = [] {
        return std::vector<health::HealthCheck>{
            {.group = "permissions", .title = "Microphone access", .level = health::HealthLevel::Ok}};
    };
    app.onboarding->probe = [](const config::LlmConfig&) { return std::vector<llm::ProviderStatus>{{.kind = llm::ProviderKind::ClaudeCli}}; };
    f.runner.run(2);
    f.runner.click_id("onboarding-lang-ja");
    settle_card();
    f.runner.click_id("onboarding-continue");
    EXPECT_EQ(stored().ui_language, "ja");
    // Only the config in memory goes back to English, after the file was checked: the closing
    // toast is compared with its English text.
    app.config.ui_language = "en";
    // Each card has its own height: the footer is found again on the card it moved to.
    for (std::uint32_t step = 2; step <= 4; ++step) {
        // The first Continue led from card 0 to 1, so the three rounds end on 2, 3 and 4.
        settle_card();
        f.runner.click_id("onboarding-continue");
        EXPECT_EQ(app.onboarding->step, step);
    }
    settle_card();
    // Back from the last card and forward again: it can be left and reached a second time without
    // finishing.
    f.runner.click_id("onboarding-back");
    EXPECT_EQ(app.onboarding->step, 3u);
    settle_card();
    f.runner.click_id("onboarding-continue");
    settle_card();
    // Turns off two settings with one click, because notes are written from the transcript.
    f.runner.click_id("onboarding-transcribe");
    f.runner.run(1);
    EXPECT_FALSE(app.config.pipeline.auto_transcribe);
    EXPECT_FALSE(app.config.pipeline.auto_analyze);
    EXPECT_FALSE(stored().pipeline.auto_analyze);  // saved at once
    f.runner.click_id("onboarding-analyze");       // cannot be turned on while transcribing is off
    EXPECT_FALSE(app.config.pipeline.auto_analyze);
    // Several cards have been saved by now, but none of those writes may mark the onboarding as
    // done.
    EXPECT_FALSE(stored().onboarded);
    f.runner.click_id("onboarding-finish");
    EXPECT_TRUE(stored().onboarded);
    EXPECT_TRUE(stored().recording.enabled);
    EXPECT_EQ(app.toasts.back().text, "You're all set. Sorvik records your next meeting automatically.");
}

TEST_F(OnboardingTest, TheSpeechCardChoosesAModelByItsCard) {
    App& app = start();
    // The recommended model is in the models folder; the settings name another one.
    std::filesystem::create_directories(paths::models_dir());
    // The bytes are no real model. The card goes by the file in the models folder, and nothing
    // loads it here.
    sorvik::testing::write_file(paths::models_dir() / "ggml-large-v3-turbo-q5_0.bin", std::string(2048, 'x'));
    // A model without a card of its own, so no card is chosen and the list of other models starts
    // open.
    app.config.transcription.whisper_model = "small";
    app.onboarding->step = 2;
    settle_card();
    // Asks the runner for its log on each call, so it sees the latest frame and not the one before
    // a click.
    const auto shown = [&](std::string_view id) { return f.runner.log().find_id(id) != nullptr; };
    const std::string note = "Otherwise it downloads automatically before the first transcription.";
    for (const char* id : {"model-card/large-v3-turbo-q5_0", "model-card/large-v3-q5_0", "model-card/base"})
        EXPECT_TRUE(shown(id)) << id;
    EXPECT_TRUE(f.runner.log().find("Recommended"));
    EXPECT_TRUE(f.runner.log().find("\uE182 downloaded"));
    ASSERT_TRUE(shown("onboarding-other-models"));
    EXPECT_TRUE(f.runner.log().find_id("onboarding-other-models")->checked) << "another model: the list is open";
    EXPECT_FALSE(shown("model-download/large-v3-q5_0") || shown("model-download/base")) << "no card is chosen";
    EXPECT_TRUE(f.runner.log().find(note));

    struct Case {
        const char* card;
        bool download_offered;
    };
    // The first model is missing on disk, so its card offers the download and the note stays. The
    // second is the file written above, so both go.
    for (const Case& c : {Case{"base", true}, Case{"large-v3-turbo-q5_0", false}}) {
        SCOPED_TRACE(c.card);
        f.runner.click_id(std::string("model-card-click/") + c.card);
        f.runner.run(1);
        EXPECT_EQ(app.config.transcription.whisper_model, c.card);
        EXPECT_EQ(stored().transcription.whisper_model, c.card) << "saved at once";
        EXPECT_EQ(shown(std::string("model-download/") + c.card), c.download_offered);
        EXPECT_EQ(f.runner.log().find(note) != nullptr, c.download_offered);
    }
    EXPECT_FALSE(stored().onboarded);
}

// The default fixture is already onboarded, so no onboarding is open at the start. Started again
// it begins at card 0, while `onboarded` stays true: leaving halfway does not make the app count
// as new.
TEST(OnboardingAgainTest, AboutTabStartsItOverWithoutChangingTheSettings) {
    AppFixture f;
    App& app = f.start();
    app.page = Page::Settings;
    app.settings.tab = 7;
    f.runner.run(2);
    EXPECT_FALSE(app.onboarding.has_value());
    f.runner.click_id("about-onboarding");
    ASSERT_TRUE(app.onboarding.has_value());
    EXPECT_EQ(app.onboarding->step, 0u);
    EXPECT_TRUE(app.config.onboarded);
    f.runner.run(1);
    EXPECT_TRUE(f.runner.log().find("Welcome to Sorvik"));
}

}  // namespace
}  // namespace sorvik::ui::app
