// The Settings page in the window: the pages and requests that open its tabs, Ctrl+1…8, and
// writing "config.toml" through the window's save, with one message when the disk refuses.
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "config/config.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using namespace std::chrono_literals;

TEST(SettingsPageTest, PagesAndRequestsOpenTheirTabs) {
    AppFixture f;
    App& app = f.start();
    struct Case {
        Page page;
        bool formats;
        bool updates;
        std::uint8_t tab;
    };
    const Case cases[] = {
        {Page::Setup, false, false, 6},   {Page::Ai, false, false, 3},     {Page::Settings, true, false, 4},
        {Page::Settings, false, true, 7}, {Page::Settings, true, true, 7},
    };
    for (const Case& c : cases) {
        app.settings.tab = 0;
        app.page = c.page;
        app.settings.open_formats = c.formats;
        app.open_updates = c.updates;
        f.runner.run(1);
        EXPECT_EQ(app.page, Page::Settings);
        EXPECT_EQ(app.settings.tab, c.tab);
        EXPECT_FALSE(app.settings.open_formats);
        EXPECT_FALSE(app.open_updates);
    }
    // Afterwards the tab is the user's again.
    f.runner.press(widgets::Key::Digit2, {.ctrl = true});
    EXPECT_EQ(app.settings.tab, 1);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find("What gets recorded"), nullptr) << f.runner.log().dump();
}

TEST(SettingsPageTest, ASwitchWritesTheSettingsFileAtOnce) {
    AppFixture f;
    App& app = f.start();
    app.page = Page::Settings;
    f.runner.run(2);
    f.runner.click_id("notify");
    auto saved = config::load();
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_FALSE(saved->recording.notify);
    EXPECT_TRUE(app.toasts.empty());
}

TEST(SettingsPageTest, ARefusedSaveWhileTypingShowsOneMessage) {
    AppFixture f;
    App& app = f.start();
    app.page = Page::Settings;
    f.runner.run(2);
    // The settings file cannot be replaced: a folder stands in its place.
    const fs::path file = paths::app_dir() / "config.toml";
    fs::remove(file);
    fs::create_directories(file / "in-the-way");
    f.runner.click_id("user-name");
    for (char c : std::string("Robin")) {
        f.runner.type(std::string(1, c));
        f.runner.run(1);
        f.runner.advance(300ms);
    }
    EXPECT_TRUE(app.toasts.empty());  // nothing written while typing
    f.runner.advance(2s);
    f.runner.run(2);
    f.runner.click("Changes are saved automatically.");
    f.runner.run(1);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts[0].text.starts_with("Could not save settings: ")) << app.toasts[0].text;
    EXPECT_EQ(app.toasts[0].count, 1);
    EXPECT_TRUE(app.config.user_name.ends_with("Robin"));
}

// Deleting a document format goes through the window's confirmation dialog.
TEST(SettingsPageTest, DeletingAFormatAsksFirst) {
    AppFixture f;
    App& app = f.start();
    app.page = Page::Settings;
    app.settings.tab = 4;
    f.runner.run(2);
    const std::size_t before = app.config.notes.templates.size();
    const std::string second = app.config.notes.templates.at(1).id;
    f.runner.click_id("format/1/delete");
    f.runner.run(1);
    ASSERT_TRUE(app.confirm);
    EXPECT_EQ(app.config.notes.templates.size(), before);
    f.runner.click_id("confirm-cancel");
    f.runner.run(1);
    EXPECT_FALSE(app.confirm);
    EXPECT_EQ(app.config.notes.templates.size(), before);

    f.runner.click_id("format/1/delete");
    f.runner.run(1);
    f.runner.click_id("confirm-yes");
    f.runner.run(1);
    ASSERT_EQ(app.config.notes.templates.size(), before - 1);
    auto saved = config::load();
    ASSERT_TRUE(saved) << saved.error().full();
    EXPECT_EQ(saved->notes.templates.size(), before - 1);
    for (const auto& t : saved->notes.templates) EXPECT_NE(t.id, second);
}

// The Permissions tab checks again when the user comes back to the window: the desktop's focus,
// not only whether the window is shown.
TEST(SettingsPageTest, ComingBackToTheWindowChecksAgain) {
    AppFixture f;
    App& app = f.start();
    std::atomic<int> runs{0};
    app.setup.run_checks = [&runs] {
        ++runs;
        return std::vector<health::HealthCheck>{};
    };
    app.page = Page::Setup;
    const auto settle = [&] {
        ASSERT_TRUE(sorvik::testing::eventually([&] { return !app.setup.checks_job || app.setup.checks_job->has_result(); }));
        f.runner.run(1);
    };
    f.runner.run(1);
    settle();
    const int first = runs;
    EXPECT_GE(first, 1);
    app.setup.fast_until.reset();  // the first frame counts as coming back too
    f.runner.gui().set_window_focused(false);
    f.runner.run(2);
    settle();
    EXPECT_EQ(runs, first) << "nothing when the window goes to the background";
    EXPECT_FALSE(app.setup.fast_until.has_value());
    f.runner.gui().set_window_focused(true);
    f.runner.run(1);
    settle();
    EXPECT_EQ(runs, first + 1);
    EXPECT_TRUE(app.setup.fast_until.has_value()) << "then every 2 s for a while";
}

}  // namespace
}  // namespace sorvik::ui::app
