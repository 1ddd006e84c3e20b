// The left panel on the headless runner: its layout wide and compact, the recorder block by the
// published state, the level history, the switch and commands, the update banner, navigation,
// and the sidebar projects with their drag and menu.
#include "ui/app/left_panel.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app_fixture.hpp"
#include "config/config.hpp"
#include "paths/paths.hpp"
#include "project/project.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/recorder_view.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/widget_geometry.hpp"
#include "ui/updates/updates.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using widgets::Item;
using widgets::Kind;

// Icon buttons carry their glyph as their text, so this string serves both to compare a button's
// text and to find it for a hover.
std::string g(char32_t code) { return theme::glyph(code); }

// The recorder's state as a service publishes it, with peaks and descriptions.
void publish(const std::string& state, float mic_peak = 0, float system_peak = 0, std::vector<std::string> processing = {},
             std::vector<std::string> apps = {}) {
    daemon_files::DaemonState s;
    s.pid = 1;
    s.state = state;
    s.apps = std::move(apps);
    // Both descriptions are in the long form that the details rows shorten. The microphone keeps
    // its own "(USB)" and loses "mic: " and the format after "@"; the loopback is cut down to
    // "Desk Speakers", without "(following default output)".
    s.mic = "mic: Studio Mic (USB) @ 48000 Hz x1";
    s.system = "system: endpoint loopback on Desk Speakers (following default output) @ 48000 Hz x2";
    s.mic_peak = mic_peak;
    s.system_peak = system_peak;
    s.processing = std::move(processing);
    s.updated_at = model::DateTime::now();
    ASSERT_TRUE(daemon_files::write_json_daemon_state(paths::daemon_state_file(), s));
}

// Frames until the between-frame step has read the state file again.
void settle(AppFixture& f) {
    // The wait is one jump of the clock because a frame moves it by only 16 ms: passing a second
    // by frames alone would take more than 60 of them.
    f.runner.advance(1s);
    f.runner.run(2);
}

// Every item drawn inside the side panel (between it and the central panel), menus and tooltips
// left out.
std::vector<Item> sidebar_items(const widgets::FrameLog& log) {
    std::vector<Item> out;
    bool inside = false;
    for (const Item& item : log.items()) {
        // Each panel item sets the flag anew: the sidebar's own turns it on and the next panel's
        // turns it off. This relies on the log keeping the order of drawing.
        if (item.kind == Kind::Panel) inside = item.id == "sidebar";
        if (inside && item.kind != Kind::Panel && item.kind != Kind::Tooltip && item.kind != Kind::Menu)
            out.push_back(item);
    }
    return out;
}

TEST(LeftPanelTest, LayoutWideAt900PointsAndCompactBelow) {
    // The two sides of the limit: 900 is the narrowest wide layout, 899 the widest compact one.
    // Each width gets its own fixture, so nothing carries over from one layout to the other.
    for (const float width : {900.0f, 899.0f}) {
        SCOPED_TRACE(width);
        AppFixture f(testing::kSettledConfig, {.display = {width, 800}});
        // Created before the start so that the project exists in both layouts. Its absence from
        // the compact panel then shows that the section is hidden, not that the list is empty.
        ASSERT_TRUE(project::create("Launch"));
        f.start();
        f.runner.run(3);
        const widgets::FrameLog& log = f.runner.log();
        const bool compact = width < 900;
        const Item* panel = log.find_id("sidebar");
        ASSERT_TRUE(panel);
        for (const Item& item : sidebar_items(log)) {
            SCOPED_TRACE(item.id + " " + item.text);
            // Half a point of tolerance on both edges absorbs rounding in the layout; anything
            // beyond that means a row spills out of the panel.
            EXPECT_GE(item.rect.x, panel->rect.x - 0.5f);
            EXPECT_LE(item.rect.right(), panel->rect.right() + 0.5f);
        }
        // Comparing "was found" with the expected layout checks both directions in one line: the
        // item must be there when wide and must be gone when compact.
        EXPECT_EQ(log.find("Sorvik") != nullptr, !compact) << log.dump();
        EXPECT_NE(log.find_id("logo"), nullptr);
        EXPECT_EQ(log.find_id("recorder") != nullptr, !compact);
        EXPECT_EQ(log.find_id("recorder-compact") != nullptr, compact);
        EXPECT_EQ(log.find("Launch") != nullptr, !compact) << "no projects section when compact";
        EXPECT_EQ(log.find_id("new-project") != nullptr, !compact);
        // Navigation rows stay; the bottom rows sit on the panel's bottom edge, "Send feedback" last.
        const Item* all = log.find_id("All meetings");
        const Item* settings = log.find_id("Settings");
        const Item* feedback = log.find_id("Send feedback");
        ASSERT_TRUE(all && settings && feedback);
        EXPECT_FLOAT_EQ(all->rect.h, theme::kNavRowHeight);
        // The window is 800 high and the panel keeps 12 points below its last row, so that row has
        // to end at 788.
        EXPECT_NEAR(feedback->rect.bottom(), 800 - 12, 1.0f);
        // Together the two checks pin "Settings" right above "Send feedback": the rows may not
        // overlap, and the gap between them stays under 12 points.
        EXPECT_LT(settings->rect.bottom(), feedback->rect.y);
        EXPECT_GT(settings->rect.bottom(), feedback->rect.y - 12);
        if (compact) {
            const Item* button = log.find_id("recorder-compact");
            EXPECT_FLOAT_EQ(button->rect.w, 44);
            EXPECT_FLOAT_EQ(button->rect.h, 36);
            EXPECT_EQ(button->text, g(theme::icon::kRecord));
        } else {
            // The recorder's frame fills the panel's width inside its margins.
            const Item* frame = log.find_id("recorder");
            EXPECT_NEAR(frame->rect.x, panel->rect.x + 10, 0.5f);
            EXPECT_NEAR(frame->rect.right(), panel->rect.right() - 10, 0.5f);
            EXPECT_EQ(frame->color, theme::kLightPalette.card);
            EXPECT_EQ(frame->border, theme::kLightPalette.border);
            EXPECT_FLOAT_EQ(frame->rounding, 12);
        }
    }
}

TEST(LeftPanelTest, TheProductMarkAndTheMakersCredit) {
    AppFixture f;
    f.start();
    f.runner.run(2);
    const widgets::FrameLog& log = f.runner.log();
    const Item* logo = log.find_id("logo");
    const Item* name = log.find("Sorvik", Kind::Label);
    const Item* version = log.find("v" + std::string(updates::kInstalledVersion), Kind::Label);
    const Item* credit = log.find_id("maker-credit");
    ASSERT_TRUE(logo && name && version && credit) << log.dump();
    EXPECT_FLOAT_EQ(logo->rect.w, 30);
    EXPECT_FLOAT_EQ(logo->rect.h, 30);
    EXPECT_FLOAT_EQ(name->size, 18);
    EXPECT_EQ(version->color, theme::kLightPalette.faint_text);
    EXPECT_NEAR(credit->rect.y, name->rect.bottom(), 1.0f) << "the two lines sit on each other";
    f.runner.hover(version->text);
    // The label writes the version with a "v" in front, while its tooltip gives the product name
    // and the bare number.
    EXPECT_NE(f.runner.log().find("Sorvik " + std::string(updates::kInstalledVersion), Kind::Tooltip), nullptr);
    f.runner.click_id("maker-credit");
    // Comparing the whole list also proves that the click opened this one link and nothing else.
    EXPECT_EQ(f.fakes.opener->opened(), std::vector<std::string>{"link: " + std::string(kMakerWebsite)});
}

TEST(LeftPanelTest, RecorderBlockByStateAndDetails) {
    struct Case {
        const char* state;
        bool details;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The state picks the action and the details flag picks its form. "recording" and "cooldown"
    // offer a stop button, the other states a record button. With details the ids are
    // recorder-stop-notes and recorder-record-now, without them recorder-stop and recorder-record.
    // Ids are matched whole, so "recorder-stop" counts as absent while "recorder-stop-notes" is
    // drawn.
    const std::vector<Case> cases = {
        {"recording", true, {"recorder-stop-notes", "level-history", "You/level", "Others/level"},
         {"recorder-stop", "level-meter", "recorder-record-now", "recorder-record"}},
        {"cooldown", true, {"recorder-stop-notes", "level-history"}, {"recorder-record-now"}},
        {"recording", false, {"recorder-stop", "level-meter"}, {"recorder-stop-notes", "level-history", "You/level"}},
        {"idle", true, {"recorder-record-now"}, {"recorder-stop-notes", "level-history", "recorder-record"}},
        {"arming", false, {"recorder-record"}, {"recorder-stop", "recorder-record-now"}},
        {"error", true, {"recorder-record-now"}, {"level-history"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.details ? ", details shown" : ", details hidden"));
        // A new fixture for each case, because the details flag and the level history would
        // otherwise carry over from the case before.
        AppFixture f;
        f.start();
        publish(c.state, 0.5f, 0.1f);
        // flag() hands out a reference to the stored value, so this assignment sets it. It has to
        // come before settle(), whose frames draw the block in the chosen form.
        f.runner.gui().flag("recorder-expanded", true) = c.details;
        settle(f);
        for (const std::string& id : c.present) EXPECT_NE(f.runner.log().find_id(id), nullptr) << id;
        for (const std::string& id : c.absent) EXPECT_EQ(f.runner.log().find_id(id), nullptr) << id;
    }
}

TEST(LeftPanelTest, TheLiveRecordingsDetails) {
    AppFixture f;
    App& app = f.start();
    publish("recording", 0.0316228f, 1.0f, {}, {"Zoom", "Slack"});
    settle(f);
    const widgets::FrameLog& log = f.runner.log();
    const theme::Palette& p = theme::kLightPalette;
    const Item* frame = log.find_id("recorder");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->color, theme::scaled(p.danger_tint, 0.6f)) << "the danger tint at 60 % while live";
    EXPECT_EQ(frame->border, theme::scaled(p.danger, 0.45f));
    // The app names are joined with ", " after the state, in the order in which they were
    // published.
    EXPECT_NE(log.find_id("Recording · Zoom, Slack"), nullptr) << log.dump();
    // The rows name the devices by their short names, on the line of the bars; the level bars
    // fill by the 60 dB scale.
    const Item* mic_name = log.find(" · Studio Mic (USB)", Kind::Label);
    ASSERT_NE(mic_name, nullptr) << log.dump();
    EXPECT_NE(log.find(" · Desk Speakers", Kind::Label), nullptr);
    ASSERT_NE(log.find_id("You/track"), nullptr);
    EXPECT_NEAR(log.find_id("You/track")->rect.centre().y, mic_name->rect.centre().y, 1.0f);
    const Item* mic = log.find_id("You/fill");
    const Item* system = log.find_id("Others/fill");
    ASSERT_TRUE(mic && system);
    // A peak of 0.0316228 is 20 * log10(0.0316228) = -30 dB, half of the 60 dB scale, so it fills
    // 17 of the 34 points. The system peak of 1.0 is 0 dB and fills all 34.
    EXPECT_NEAR(mic->rect.w, 17, 0.01);
    EXPECT_NEAR(system->rect.w, 34, 0.01);
    EXPECT_EQ(mic->color, p.success);
    EXPECT_EQ(system->color, p.blue);
    // The elapsed time in the live colour, and a frame every 50 ms.
    const Item* time = log.find("0:00", Kind::Label);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->color, p.danger);
    EXPECT_FLOAT_EQ(time->size, 19);
    // Cleared so that the list holds only what the next frame asks for; the requests of the frames
    // before would hide a missing one.
    f.runner.repaint().clear();
    f.runner.run(1);
    const auto requests = f.runner.repaint().requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), 50ms), requests.end());
    EXPECT_FALSE(app.recorder.level_history.empty());
    // Hidden to the tray, the window shows no meters and keeps the slower pace.
    app.visible = false;
    f.runner.repaint().clear();
    f.runner.run(1);
    const auto hidden = f.runner.repaint().requests();
    EXPECT_EQ(std::find(hidden.begin(), hidden.end(), 50ms), hidden.end());
    app.visible = true;

    // The stop button writes "stop" to the control file.
    const std::uint64_t nonce = f.control().nonce;
    f.runner.click_id("recorder-stop-notes");
    EXPECT_EQ(f.control().command, "stop");
    EXPECT_EQ(f.control().nonce, nonce + 1);
}

TEST(LeftPanelTest, TheLevelHistoryFollowsTheRecording) {
    AppFixture f;
    App& app = f.start();
    publish("recording", 1.0f, 0.0f);
    settle(f);
    // The runner's frames are 16 ms apart: one pair per 50 ms.
    const std::size_t before = app.recorder.level_history.size();
    // Twenty frames make 320 ms. Counted in whole frames, a pair needs four of them (64 ms) to
    // pass the 50 ms, which gives five pairs. The bounds allow one more or one less, depending on
    // where in the cycle the count begins.
    f.runner.run(20);
    EXPECT_GE(app.recorder.level_history.size(), before + 4);
    EXPECT_LE(app.recorder.level_history.size(), before + 6);
    // The pair holds the microphone first and the system second. Comparing floats exactly works
    // here because 1 and 0 come through the JSON file unchanged.
    EXPECT_EQ(app.recorder.level_history.back(), (LevelPair{1.0f, 0.0f}));
    EXPECT_FALSE(f.runner.log().all(Kind::Fill, "recorder").empty());
    EXPECT_NE(f.runner.log().find_id("level-history/bar"), nullptr);
    publish("idle");
    settle(f);
    EXPECT_TRUE(app.recorder.level_history.empty()) << "emptied once the recording is over";
}

TEST(LeftPanelTest, ALiveRecordingBeforeTheSetupIsStoppedFromTheCompactButton) {
    // 860 points is below the 900 limit, so the panel is compact and this one button stands for
    // the whole recorder block.
    AppFixture f(testing::kSettledConfig, {.display = {860, 800}});
    App& app = f.start();
    // Changed on the running app after the start, so it holds in memory for the next frames; the
    // test does not write it to the config file.
    app.config.onboarded = false;
    publish("recording");
    settle(f);
    const Item* button = f.runner.log().find_id("recorder-compact");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text, g(theme::icon::kStop));
    EXPECT_EQ(button->color, theme::kLightPalette.danger);
    f.runner.hover(g(theme::icon::kStop));
    EXPECT_NE(f.runner.log().find("Auto-record is off", Kind::Tooltip), nullptr);
    f.runner.click_id("recorder-compact");
    EXPECT_EQ(f.control().command, "stop");
    // The same button id sends either command: what a click means follows the published state, so
    // the new state has to be read and drawn before the second click.
    publish("idle");
    settle(f);
    f.runner.click_id("recorder-compact");
    EXPECT_EQ(f.control().command, "start");
}

TEST(LeftPanelTest, BeforeTheSetupNoSwitchAndALinkToIt) {
    AppFixture f;
    App& app = f.start();
    app.config.onboarded = false;
    publish("recording");
    settle(f);
    EXPECT_EQ(f.runner.log().find_id("auto-record"), nullptr);
    const Item* status = f.runner.log().find("Auto-record off");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->color, theme::kLightPalette.danger) << "live colour, although the setup is not done";
    f.runner.click("Set up automatic recording");
    EXPECT_TRUE(app.onboarding);
}

TEST(LeftPanelTest, TheSwitchTurnsAutoRecordOnBeforeUnpausing) {
    // The table is appended to the settled config, so the app starts with auto-record turned off
    // in the file itself, not merely paused.
    AppFixture f(std::string(testing::kSettledConfig) + "[recording]\nenabled = false\n");
    App& app = f.start();
    publish("disabled");
    settle(f);
    const Item* sw = f.runner.log().find_id("auto-record");
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->checked);
    // One click from this state has two effects: recording is enabled in the config, in memory and
    // in the file, and the control file is not paused. Enabling alone would leave a paused
    // recorder waiting.
    f.runner.click_id("auto-record");
    EXPECT_TRUE(app.config.recording.enabled);
    EXPECT_TRUE(config::load()->recording.enabled) << "saved";
    EXPECT_FALSE(f.control().paused);
    f.runner.click_id("auto-record");
    EXPECT_TRUE(f.control().paused);
    EXPECT_TRUE(config::load()->recording.enabled) << "turning it off only pauses";
    f.runner.run(1);
    // Recording is still enabled in the config here, so the switch shows both conditions: a pause
    // alone is enough to draw it as off.
    EXPECT_FALSE(f.runner.log().find_id("auto-record")->checked);
}

TEST(LeftPanelTest, DetailsToggleProcessingAndTheErrorLine) {
    AppFixture f;
    App& app = f.start();
    // Filled in by hand because publish() has no parameter for the last error.
    daemon_files::DaemonState s;
    s.pid = 1;
    s.state = "error";
    s.last_error = "opening the microphone: device busy";
    // Twelve equal entries still count as twelve: the line shows the length of the list and does
    // not merge duplicates.
    s.processing = std::vector<std::string>(12, "m");
    s.updated_at = model::DateTime::now();
    ASSERT_TRUE(daemon_files::write_json_daemon_state(paths::daemon_state_file(), s));
    settle(f);
    EXPECT_NE(f.runner.log().find("Processing 12 meetings…", Kind::Label), nullptr);
    EXPECT_NE(f.runner.log().find("opening the microphone: device busy", Kind::Label), nullptr);
    f.runner.click_id("recorder-details");
    f.runner.run(1);
    EXPECT_FALSE(f.runner.gui().flag("recorder-expanded", true));
    // The same text is looked up by kind to tell the two forms apart: a label in the details, a
    // spinner in the status line once they are hidden.
    EXPECT_EQ(f.runner.log().find("Processing 12 meetings…", Kind::Label), nullptr);
    EXPECT_NE(f.runner.log().find("Processing 12 meetings…", Kind::Spinner), nullptr) << "the status line's spinner";
    // Found by id rather than as a label: the id keeps the whole message even where the drawn line
    // is cut short.
    EXPECT_NE(f.runner.log().find_id("opening the microphone: device busy"), nullptr) << "one line, cut";
    (void)app;
}

TEST(LeftPanelTest, UpdateBannerAndNavigation) {
    // One width on each side of the 900 limit, so that every step below runs against the wide and
    // the compact rows.
    for (const float width : {1240.0f, 800.0f}) {
        SCOPED_TRACE(width);
        AppFixture f(testing::kSettledConfig, {.display = {width, 800}});
        App& app = f.start();
        // The result of the check is put straight into the app, so the banner appears without
        // asking a server.
        app.updates.check = update::UpdateInfo{.available = update::Download{.version = "0.5.0"}};
        f.runner.run(2);
        const Item* banner = f.runner.log().find_id("update-banner");
        ASSERT_TRUE(banner);
        const std::string glyph = g(theme::icon::kArrowCircleUp);
        EXPECT_EQ(banner->text, width < 900 ? glyph : theme::icon_label(glyph, "Update to 0.5.0"));
        f.runner.click_id("update-banner");
        EXPECT_EQ(app.page, Page::Settings);
        // The settings page shows its About tab with the updates and takes the request.
        EXPECT_EQ(app.settings.tab, 7);
        EXPECT_FALSE(app.open_updates);
        // The check result itself stays in place and only its download goes: the banner depends on
        // an available version, not on a check having been made.
        app.updates.check->available.reset();
        f.runner.run(1);
        EXPECT_EQ(f.runner.log().find_id("update-banner"), nullptr);

        app.meeting_list.project_filter = "p1";
        app.page = Page::Meetings;
        f.runner.run(1);
        // The meetings page is open, yet its row is not marked, because a project filter is set.
        // Being on the page is not enough for "All meetings" to be selected.
        EXPECT_FALSE(f.runner.log().find("All meetings", Kind::Selectable)->checked);
        f.runner.click_id("All meetings");
        EXPECT_FALSE(app.meeting_list.project_filter) << "clears the filter even on the meetings page";
        // A form is left open on purpose: the row has to lead to the projects overview, not back
        // into an edit begun earlier.
        app.projects_page.form = projects::edit_form({});
        f.runner.click_id("Projects");
        EXPECT_EQ(app.page, Page::Projects);
        EXPECT_FALSE(app.projects_page.form);
        f.runner.click_id("Settings");
        f.runner.run(1);
        EXPECT_EQ(app.page, Page::Settings);
        EXPECT_TRUE(f.runner.log().find("Settings", Kind::Selectable)->checked);
        f.runner.click_id("Send feedback");
        // The feedback steps take the request: a picture of the window first, then the dialog.
        EXPECT_FALSE(app.feedback.open_requested);
        EXPECT_TRUE(app.feedback.form.open);
        f.runner.click_id("feedback-cancel");
    }
}

TEST(LeftPanelTest, SettingsCountsTheSetupsProblems) {
    AppFixture f;
    App& app = f.start();
    app.setup.checks.resize(3);
    app.setup.checks[0].level = health::HealthLevel::Problem;
    app.setup.checks[1].level = health::HealthLevel::Warning;
    app.setup.checks[2].level = health::HealthLevel::Problem;
    f.runner.run(1);
    // Two problems and one warning give "2": the number beside the row counts problems only, so a
    // warning does not raise it.
    EXPECT_NE(f.runner.log().find("2", Kind::Text), nullptr) << f.runner.log().dump();
}

// ---- Projects ---------------------------------------------------------------------------------

class SidebarProjects : public ::testing::Test {
protected:
    // Everything is on disk before the app starts: Alpha, Beta, Gamma and the archived Old, with
    // two meetings in Beta. The tests refer to the projects by their index in ids, the order of
    // creation.
    void SetUp() override {
        for (const char* name : {"Alpha", "Beta", "Gamma", "Old"}) {
            auto p = project::create(name);
            ASSERT_TRUE(p);
            ids.push_back(p->id);
        }
        auto old = project::load(ids[3]);
        old->archived = true;
        ASSERT_TRUE(project::save(*old));
        // Old is put first in the saved order although it is archived, so the tests can see it
        // move to the end on the next save. The line is appended as plain text, so the settled
        // config has to end with a newline and outside any table for the key to be read at the top
        // level.
        f.write_config(std::string(testing::kSettledConfig) +
                       fmt::format("project_order = [\"{}\", \"{}\", \"{}\", \"{}\"]\n", ids[3], ids[0], ids[1], ids[2]));
        for (int i = 0; i < 2; ++i) {
            auto m = f.add_meeting("Sync", "2025-03-05T14:00:00Z");
            m.meta.project = ids[1];
            ASSERT_TRUE(meeting::save(m));
        }
        f.start();
        f.runner.run(2);
    }

    // The index is that of the project, not its place on screen: after a move row(2) is still
    // Gamma. The item comes from the frame last drawn, so its position is current only until the
    // next change. Old has no row to find.
    const Item& row(std::size_t i) { return f.runner.find_id("project-row/" + ids[i]); }
    // Read from the config file, not from the running app, so a comparison with it also proves
    // that the new order was saved.
    std::vector<std::string> order() { return config::load()->project_order; }

    AppFixture f;
    std::vector<std::string> ids;
};

TEST_F(SidebarProjects, RowsCountsAndAClickShowsTheProject) {
    App& app = f.app();
    const widgets::FrameLog& log = f.runner.log();
    EXPECT_EQ(log.find("Old"), nullptr) << "archived projects are not listed";
    EXPECT_LT(row(0).rect.y, row(1).rect.y);
    EXPECT_LT(row(1).rect.y, row(2).rect.y);
    // Both meetings belong to Beta, and a project without meetings shows a "0" instead of leaving
    // the count out.
    EXPECT_EQ(log.find_id("project-row/" + ids[1] + "/count")->text, "2");
    EXPECT_EQ(log.find_id("project-row/" + ids[0] + "/count")->text, "0");
    EXPECT_FLOAT_EQ(row(0).rect.h, 28);
    EXPECT_NE(log.find_id("side-projects"), nullptr);
    f.runner.click_id("project-row/" + ids[1]);
    EXPECT_EQ(app.page, Page::Meetings);
    EXPECT_EQ(app.meeting_list.project_filter, ids[1]);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find_id("project-row/" + ids[1] + "/selected"), nullptr);
    EXPECT_EQ(f.runner.log().find("Beta")->color, theme::kLightPalette.text);
    EXPECT_EQ(f.runner.log().find("Alpha")->color, theme::kLightPalette.weak_text);
}

TEST_F(SidebarProjects, DraggingTheLastRowAboveTheFirstMakesItFirst) {
    // The point and the rectangle are copies, so they keep the positions from before the drag
    // while the following frames draw the rows anew.
    const widgets::Vec2 from = row(2).rect.centre();
    const widgets::Rect first = row(0).rect;
    f.runner.press_at(from);
    f.runner.move_to({from.x, from.y - 20});
    // Four points into a row 28 high is in its upper half, so the drop goes before that row.
    f.runner.move_to({from.x, first.y + 4});
    // While dragged the row is highlighted and the insertion line sits above the first row.
    const Item* line = f.runner.log().find_id("project-drop-line");
    ASSERT_TRUE(line) << f.runner.log().dump();
    EXPECT_FLOAT_EQ(line->rect.y, first.y - 1);
    // The line is inset by 6 points on each side, which is why its width is 12 less than the
    // row's.
    EXPECT_FLOAT_EQ(line->rect.x, first.x + 6);
    EXPECT_FLOAT_EQ(line->rect.w, first.w - 12);
    EXPECT_EQ(line->color, theme::kLightPalette.primary);
    EXPECT_NE(f.runner.log().find_id("project-row/" + ids[2] + "/selected"), nullptr);
    f.runner.release();
    // The file held Old, Alpha, Beta, Gamma. The listed rows are written in their new order,
    // Gamma, Alpha, Beta, and the archived project follows them.
    EXPECT_EQ(order(), (std::vector<std::string>{ids[2], ids[0], ids[1], ids[3]})) << "archived ones last";
    EXPECT_FALSE(f.app().projects_page.drag);
    EXPECT_FALSE(f.app().meeting_list.project_filter) << "a drag is no click";
    f.runner.run(1);
    EXPECT_LT(row(2).rect.y, row(0).rect.y);

    // Released far below the list: the row goes last. Dropped on its own place: saved unchanged.
    f.runner.drag(row(2).rect.centre(), {row(2).rect.centre().x, 700});
    EXPECT_EQ(order(), (std::vector<std::string>{ids[0], ids[1], ids[2], ids[3]}));
    f.runner.run(1);
    // Without the file, the order read below can only come from a new save: a drop that changes
    // nothing still writes. The pointer moves just 6 points, from the middle of the row at 14 to
    // 20, and stays inside it.
    std::filesystem::remove(config::path());
    f.runner.drag(row(1).rect.centre(), {row(1).rect.centre().x, row(1).rect.y + 20});
    EXPECT_EQ(order(), (std::vector<std::string>{ids[0], ids[1], ids[2], ids[3]}));
}

TEST_F(SidebarProjects, ThePointerLeavingTheWindowEndsTheDrag) {
    const widgets::Vec2 from = row(0).rect.centre();
    f.runner.press_at(from);
    f.runner.move_to({from.x, from.y + 40});
    // Checked first because the last line would pass just as well if no drag had ever begun.
    ASSERT_TRUE(f.app().projects_page.drag);
    f.runner.leave();
    EXPECT_FALSE(f.app().projects_page.drag);
}

TEST_F(SidebarProjects, TheMenusActions) {
    App& app = f.app();
    // Opens the menu of a project's row and picks an entry by its icon and text, with a frame to
    // draw the menu and one to show the result. A failed assertion leaves only this lambda; the
    // test goes on. The calls build on each other, each starting from the state that the one
    // before left.
    const auto menu = [&](std::size_t i, char32_t glyph, const char* text) {
        f.runner.right_click_id("project-row/" + ids[i]);
        f.runner.run(1);
        ASSERT_NE(f.runner.log().find_id("project-menu/" + ids[i]), nullptr) << f.runner.log().dump();
        f.runner.click(theme::icon_label(g(glyph), text));
        f.runner.run(1);
    };
    // Alpha swaps with Beta, and the first save also moves Old from the front to the end. Index 0
    // still means Alpha in the next call, though it is now the second row.
    menu(0, theme::icon::kArrowDown, "Move down");
    EXPECT_EQ(order(), (std::vector<std::string>{ids[1], ids[0], ids[2], ids[3]}));
    menu(0, theme::icon::kArrowUp, "Move up");
    EXPECT_EQ(order(), (std::vector<std::string>{ids[0], ids[1], ids[2], ids[3]}));

    menu(2, theme::icon::kSquare, "File new recordings here");
    EXPECT_EQ(config::load()->active_project, ids[2]);
    EXPECT_NE(f.runner.log().find_id("project-row/" + ids[2] + "/filing"), nullptr);
    // The entry is a toggle whose icon shows its state. It is found here by the ticked icon, so
    // the click works only if the menu was drawn with the project already active.
    menu(2, theme::icon::kCheckSquare, "File new recordings here");
    EXPECT_EQ(config::load()->active_project, "");
    EXPECT_EQ(f.runner.log().find_id("project-row/" + ids[2] + "/filing"), nullptr);

    menu(1, theme::icon::kPencilSimple, "Edit project");
    EXPECT_EQ(app.page, Page::Projects);
    ASSERT_TRUE(app.projects_page.form);
    EXPECT_EQ(app.projects_page.form->record.id, ids[1]);

    // Also sets the stage for the next step: with the filter on Beta, archiving Beta has a filter
    // to clear.
    menu(1, theme::icon::kChatCircleText, "Show meetings");
    EXPECT_EQ(app.meeting_list.project_filter, ids[1]);
    menu(1, theme::icon::kArchive, "Archive");
    EXPECT_TRUE(project::load(ids[1])->archived);
    EXPECT_FALSE(app.meeting_list.project_filter) << "the list goes back to all meetings";
    EXPECT_EQ(app.toasts.back().text, "Project archived. Find it on the Projects page.");
    EXPECT_EQ(f.runner.log().find("Beta"), nullptr);

    menu(0, theme::icon::kTrash, "Delete project");
    // The menu entry raises a question first. std::get throws if the pending question is of
    // another type, so the next line checks the type as well as the project.
    ASSERT_TRUE(app.confirm);
    EXPECT_EQ(std::get<DeleteProject>(*app.confirm).project_id, ids[0]);
}

TEST_F(SidebarProjects, AColourSwatchRecolorsTheProject) {
    f.runner.right_click_id("project-row/" + ids[0]);
    f.runner.run(1);
    // The swatches sit in a submenu that opens under the pointer, so a hover and a frame are
    // needed before one can be clicked.
    f.runner.hover(theme::icon_label(g(theme::icon::kPalette), "Color"));
    f.runner.run(1);
    ASSERT_NE(f.runner.log().find_id("swatch-#e5734a"), nullptr) << f.runner.log().dump();
    f.runner.click_id("swatch-#e5734a");
    f.runner.run(1);
    EXPECT_EQ(project::load(ids[0])->color, "#e5734a");
    // The stored text and the drawn colour are the same value: "#e5734a" splits into the bytes e5,
    // 73 and 4a.
    EXPECT_EQ(f.runner.log().find_id("project-row/" + ids[0] + "/dot")->color, widgets::rgb(0xe5, 0x73, 0x4a));
}

TEST_F(SidebarProjects, ThePlusOpensTheNewProjectForm) {
    App& app = f.app();
    // As with the "Projects" row, an edit form left open must give way, or the plus would show
    // that form instead of the field for a new name.
    app.projects_page.form = projects::edit_form({});
    f.runner.click_id("new-project");
    EXPECT_EQ(app.page, Page::Projects);
    EXPECT_FALSE(app.projects_page.form);
    // The overview's name field took the focus (and the request): typing names the project.
    EXPECT_FALSE(app.projects_page.new_project);
    f.runner.run(1);
    f.runner.type("Acme");
    f.runner.run(1);
    EXPECT_EQ(app.projects_page.new_name, "Acme");
}

}  // namespace
}  // namespace sorvik::ui::app
