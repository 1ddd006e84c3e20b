// The Settings page drawn on the headless runner: tabs, the General, Recording and Transcription
// forms over the settings, when they are written, and a model download driven from its row.
#include <filesystem>

#include <gtest/gtest.h>

#include "paths/paths.hpp"
#include "support/ggml_model.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "transcribe/voices.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::EnvGuard;
using widgets::Kind;

// Draws the whole page each frame over the members below, which stand in for the application's own
// settings and state. A test clicks or types through the runner, then reads the config, the
// collected requests or the log of drawn items.
class SettingsPageTest : public ::testing::Test {
protected:
    sorvik::testing::TempDir home;
    // Reads home.path() while the fixture is being built, so home must stay declared above it.
    // Members are destroyed in reverse order, so the guard also goes before the directory does.
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    headless::FrameRunner runner{{.display = {1100, 2400}}};
    config::Config config;
    std::uint8_t tab = 0;
    std::vector<health::HealthCheck> checks;
    // Kept in the fixture because the context is built anew each frame: half-typed text and
    // running jobs have to outlast a single frame.
    SettingsState state;
    ai::AiPageState ai;
    bool login_on = false;
    // When set, enabling fails with this text and login_on stays false, so a test can play a
    // refusal by the system and then clear it.
    std::optional<std::string> login_error;
    StartAtLogin login{.is_enabled = [this] { return login_on; },
                       .enable = [this]() -> Status {
                           if (login_error) return std::unexpected(ErrorChain::msg(*login_error));
                           login_on = true;
                           return {};
                       },
                       .disable = [this]() -> Status {
                           login_on = false;
                           return {};
                       }};
    int saves = 0;
    std::vector<ai::DownloadNotice> messages;

    void SetUp() override {
        runner.on_frame([this](widgets::Gui& g) {
            // Refers to the fixture's members instead of copying them, so a click that changes the
            // tab or a setting is visible in the test as soon as the click returns.
            SettingsContext ctx{.config = config, .tab = tab, .checks = checks, .state = state, .ai = ai,
                                .start_at_login = login};
            SettingsRequests asked;
            widgets::central_panel(g, {.fill = theme::palette(false).background},
                                   [&] { asked = settings_page(g, ctx); });
            // Counts the frames that asked for a save; the fixture writes no settings file. Two
            // changes in one frame would count once.
            saves += asked.save ? 1 : 0;
            for (auto& m : asked.messages) messages.push_back(std::move(m));
        });
    }
    // Throws with the id and a dump of the log when the item was not drawn, so a wrong id fails
    // with a readable message instead of a null dereference. The tests use the returned item
    // before they run another frame.
    const widgets::Item& item(std::string_view id) {
        const widgets::Item* found = runner.log().find_id(id);
        if (!found) throw std::runtime_error("no " + std::string(id) + " in\n" + runner.log().dump());
        return *found;
    }
    bool shown(std::string_view text) { return runner.log().find(text) != nullptr; }
};

// Two buttons in one settings row keep the usual gap between them, side by side and stacked.
TEST(SettingsRow, ControlsSideBySideKeepTheirGap) {
    // The two widths reach both layouts of the row: 900 puts the controls beside the label, 400
    // puts them below it. The gap between the buttons must be at least 8 in both.
    for (const float width : {900.0f, 400.0f}) {
        SCOPED_TRACE(width);
        headless::FrameRunner runner({.display = {width, 300}});
        runner.on_frame([&](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                settings_row(g, "Meetings folder", "/home/me/meetings", "folder", [&] {
                    widgets::button(g, "Open", {.id = "open"});
                    widgets::button(g, "Change…", {.id = "change"});
                });
            });
        });
        runner.run(2);
        const widgets::Item* open = runner.log().find_id("open");
        const widgets::Item* change = runner.log().find_id("change");
        // Both pointers are dereferenced next, so a missing button has to end the test here, with
        // the log as explanation.
        ASSERT_TRUE(open && change) << runner.log().dump();
        EXPECT_GE(change->rect.x - open->rect.right(), 8.0f);
    }
}

TEST(SettingsRow, TheLabelSitsOnTheLineOfTheControlsText) {
    for (const float width : {900.0f, 400.0f}) {
        SCOPED_TRACE(width);
        headless::FrameRunner runner({.display = {width, 300}});
        std::string name = "Ada";
        runner.on_frame([&](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                settings_row(g, "Your name", "Labels your voice", "name-row",
                             [&] { widgets::text_field(g, "name", name, {.width = 200}); });
            });
        });
        runner.run(2);
        const widgets::Item* label = runner.log().find_id("Your name");
        const widgets::Item* field = runner.log().find_id("name");
        ASSERT_TRUE(label && field) << runner.log().dump();
        // Separates the two test widths by layout: 900 takes the side-by-side check and 400 the
        // stacked one. A new width added to the loop must fall on the side of 520 that matches how
        // the row is really laid out.
        if (width > 520) {
            // Side by side: the label's line and the field's text share their middle.
            EXPECT_NEAR(label->rect.y + label->rect.h / 2, field->rect.y + field->rect.h / 2, 1.0f);
        } else {
            EXPECT_GE(field->rect.y, label->rect.bottom());  // stacked: the field below its label
        }
    }
}

TEST_F(SettingsPageTest, TabBarSwitchesTabsInTheSameFrameAndSavesNothing) {
    // One Problem and one Warning, so the tab's count must come out as 1.
    checks = {{.level = health::HealthLevel::Problem}, {.level = health::HealthLevel::Warning}};
    runner.run(2);
    EXPECT_TRUE(shown("Your name"));
    EXPECT_EQ(item("settings-tab-6").text, "\uE4E2  Permissions (1)");
    EXPECT_EQ(item("settings-tab-0").color, theme::palette(false).primary);
    EXPECT_EQ(item("settings-tab-1").color, theme::palette(false).weak_text);
    // No frame is run between this click and the checks, so the new tab's content must already be
    // in the log when the click returns. A page that switched one frame late would still show
    // "Your name".
    runner.click_id("settings-tab-1");
    EXPECT_EQ(tab, 1);
    EXPECT_TRUE(shown("What gets recorded"));
    EXPECT_FALSE(shown("Your name"));
    runner.click_id("settings-tab-1");  // the chosen tab stays chosen
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsPageTest, GeneralSwitchesAndLanguageSaveAtOnce) {
    runner.run(2);
    EXPECT_EQ(item("ui-lang").text, "System default");
    runner.click_id("notify");
    EXPECT_FALSE(config.recording.notify);
    EXPECT_EQ(saves, 1);
    runner.click_id("ui-lang");
    // Draws the opened list once, so that its entry is in the log and can be found by its text for
    // the next click.
    runner.run(1);
    runner.click("한국어");
    EXPECT_EQ(config.ui_language, "ko");
    EXPECT_EQ(saves, 2);
}

TEST_F(SettingsPageTest, StartAtLoginIsReadOnceAndAFailureKeepsTheSwitch) {
    // Set before the first frame, but it only affects enabling. The initial reading uses
    // is_enabled, which returns false, hence the 0 below.
    login_error = "enabling autostart: access denied";
    runner.run(2);
    EXPECT_EQ(state.last_autostart, 0);
    runner.click_id("start-at-login");
    // The remembered value follows the outcome, not the click: after the refusal it is still 0,
    // and only the successful second try makes it 1.
    EXPECT_EQ(state.last_autostart, 0);
    ASSERT_EQ(messages.size(), 1u);
    // The second field marks the notice as an error. The text is the error's own message, passed
    // on unchanged.
    EXPECT_EQ(messages[0], (ai::DownloadNotice{"enabling autostart: access denied", true}));
    login_error.reset();
    runner.click_id("start-at-login");
    EXPECT_TRUE(login_on);
    EXPECT_EQ(state.last_autostart, 1);
    EXPECT_EQ(saves, 0);  // start at login is no setting of the file
}

// The typed name reaches the config at once, but the save is held back. It goes out either when
// kSettlePause has passed without typing or when the field loses the focus, and one edit must not
// trigger both.
TEST_F(SettingsPageTest, TheNameIsSavedOnceWhenTypingSettlesOrTheFieldIsLeft) {
    config.user_name = "";
    runner.run(2);
    runner.click_id("user-name");
    runner.type("Ann");
    runner.run(3);
    EXPECT_EQ(config.user_name, "Ann");
    EXPECT_EQ(saves, 0);  // no write per key
    // Moves the runner's clock just beyond the pause. The frames after it are needed because the
    // page only notices the elapsed time while it is being drawn.
    runner.advance(kSettlePause + 10ms);
    runner.run(2);
    EXPECT_EQ(saves, 1);
    runner.type("a");
    runner.run(1);
    // Clicking plain text moves the focus away. This happens well before a new pause has run out,
    // so the second save can only come from leaving the field.
    runner.click("Changes are saved automatically.");  // the field loses the focus
    EXPECT_EQ(config.user_name, "Anna");
    EXPECT_EQ(saves, 2);
    // The save on leaving must have cleared the pending one; otherwise this longer wait would
    // bring the count to 3.
    runner.advance(kSettlePause * 2);
    runner.run(2);
    EXPECT_EQ(saves, 2);
}

TEST_F(SettingsPageTest, AppListsApplyWhenTheFieldIsLeft) {
    tab = 1;
    // Seeds the field's text as empty, so that what is typed below is all it holds, whatever the
    // default list contains.
    state.ignore_apps_text = "";
    runner.run(2);
    EXPECT_EQ(item("trigger-apps").text, "");
    runner.click_id("ignore-apps");
    runner.type(" Zoom ,, Teams \n slack");
    runner.run(2);
    // While the field has the focus the list in the config is still the default one. Unlike the
    // name, it is not updated key by key.
    EXPECT_EQ(config.recording.ignore_apps, config::default_config().recording.ignore_apps);
    EXPECT_EQ(saves, 0);
    runner.click("What gets recorded");
    EXPECT_EQ(config.recording.ignore_apps, (std::vector<std::string>{"Zoom", "Teams", "slack"}));
    // The field keeps the text exactly as typed, with its blanks and empty parts; only the config
    // receives the split and trimmed list.
    EXPECT_EQ(*state.ignore_apps_text, " Zoom ,, Teams \n slack");
    EXPECT_EQ(saves, 1);
}

TEST_F(SettingsPageTest, ForgettingAVoiceAsksFirst) {
    // Voices are stored apart from the config, so they have to be on disk before the page is first
    // drawn. SORVIK_HOME points to the temporary folder by then.
    ASSERT_TRUE(transcribe::voices::save_known_voices(
        {{.name = "Me", .embedding = {1}, .meetings = 4, .me = true}, {.name = "Dana", .embedding = {1}, .meetings = 2}}));
    tab = 1;
    runner.run(2);
    EXPECT_EQ(item("known-voices").text, "Voices Sorvik recognizes (2)");
    runner.click_id("known-voices");
    runner.run(1);
    EXPECT_TRUE(shown("4 meetings"));
    EXPECT_TRUE(shown("you"));
    // The number in the id is the position in the list, so voice1 is Dana and voice0 is the user's
    // own voice.
    runner.click_id("voice1/forget");
    EXPECT_TRUE(shown("Forget the voice of Dana?"));
    // Opening the question must not touch the stored voices. They are read back here, and again
    // after "no", to show that only "yes" removes one.
    EXPECT_EQ(transcribe::voices::load_known_voices().size(), 2u);
    runner.click_id("forget-voice-no");
    runner.run(1);
    EXPECT_FALSE(shown("Forget the voice of Dana?"));
    EXPECT_EQ(transcribe::voices::load_known_voices().size(), 2u);
    runner.click_id("voice1/forget");
    runner.click_id("forget-voice-yes");
    runner.run(1);
    const auto left = transcribe::voices::load_known_voices();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "Me");
    EXPECT_EQ(item("known-voices").text, "Voices Sorvik recognizes (1)");
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsPageTest, TranscriptionFormsReadAndWriteTheSettings) {
    tab = 2;
    // With automatic transcription off, automatic analysis is greyed out but keeps its stored
    // value, so clicking it must change nothing.
    config.pipeline.auto_transcribe = false;
    // 3 lies between the offered sizes 1 and 5. The box shows an empty text for it, and drawing
    // the page must not replace the stored value.
    config.transcription.beam_size = 3;
    config.transcription.language = "";
    runner.run(2);
    EXPECT_FALSE(item("auto-analyze").enabled);
    runner.click_id("auto-analyze");
    EXPECT_TRUE(config.pipeline.auto_analyze);  // greyed: unchanged
    EXPECT_EQ(item("beam").text, "");
    EXPECT_TRUE(item("lang-auto").checked);
    EXPECT_EQ(saves, 0);

    // Moves the empty, automatic language to a fixed one. A concrete code has to be stored right
    // away, and it is "en"; the box listing the codes is read one frame later.
    runner.click_id("lang-fixed");
    EXPECT_EQ(config.transcription.language, "en");
    runner.run(1);
    EXPECT_EQ(item("forced-lang").text, "English (en)");
    EXPECT_EQ(saves, 1);

    runner.click_id("model/tiny");
    EXPECT_EQ(config.transcription.whisper_model, "tiny");
    EXPECT_EQ(saves, 2);

    // Here the config follows the typing while the save waits until the field is left. Once left,
    // the field is rewritten from the list, so "alpha , , beta,gamma" becomes "alpha, beta,
    // gamma", unlike the app lists, which keep the raw text.
    runner.click_id("vocabulary");
    runner.type("alpha , , beta,gamma");
    runner.run(1);
    EXPECT_EQ(config.transcription.vocabulary, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    runner.click("Speech-to-text");
    EXPECT_EQ(saves, 3);
    runner.run(1);
    EXPECT_EQ(item("vocabulary").text, "alpha, beta, gamma");

    // The other engine swaps the GPU option for its own model field, while the vocabulary stays
    // because both engines show it.
    runner.click_id("engine-openai");
    EXPECT_EQ(config.transcription.engine, config::TranscriptionEngine::OpenAi);
    runner.run(1);
    EXPECT_FALSE(shown("Use the GPU"));
    EXPECT_NE(runner.log().find_id("openai-model"), nullptr);
    EXPECT_NE(runner.log().find_id("vocabulary"), nullptr);
}

TEST_F(SettingsPageTest, AModelDownloadStartedFromItsRowCanBeCancelledHalfWay) {
    const std::string model = sorvik::testing::tiny_whisper_model();
    sorvik::testing::ScriptedResponse slow = sorvik::testing::ScriptedResponse::text(200, "");
    // The first 2000 bytes come at once and the rest only after 3000 ms. This leaves the download
    // hanging half way, long enough to see its progress bar and cancel it.
    slow.body = {{model.substr(0, 2000), 0ms}, {model.substr(2000), 3000ms}};
    sorvik::testing::HttpServer server({slow});
    // Must be set before the download is clicked, so that the request goes to the local server,
    // and needs the server running to know its address.
    EnvGuard base{"SORVIK_MODELS_BASE_URL", server.url()};
    tab = 2;
    runner.run(2);
    runner.click_id("base/download");
    runner.run(1);
    EXPECT_EQ(runner.log().find_id("base/download"), nullptr);  // one download per model
    // The download runs beside the frames, so the test waits until the request has arrived before
    // it looks for progress.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return server.request_count() == 1; }));
    runner.run(1);
    EXPECT_EQ(runner.log().all(Kind::ProgressBar).size(), 1u);
    runner.click_id("base/cancel");
    // Each try draws a frame, since the row offers its download button again only when the page
    // has noticed the end of the job. The limit of 2500 ms is below the server's 3000 ms delay, so
    // the cancel has to work without waiting for the second piece.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        runner.run(1);
        return runner.log().find_id("base/download") != nullptr;
    }, 2500ms));
    // Cancelling is the user's wish and not a failure, so no notice may appear.
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(paths::models_dir() / "ggml-base.bin"));
    // Neither a finished model nor a partly downloaded one may be left over. Files ending in
    // ".lock.part" are the one kind allowed to stay.
    for (const auto& e : fs::directory_iterator(paths::models_dir()))
        EXPECT_TRUE(e.path().filename().string().ends_with(".lock.part")) << e.path();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(saves, 0);
}

}  // namespace
}  // namespace sorvik::ui::settings
