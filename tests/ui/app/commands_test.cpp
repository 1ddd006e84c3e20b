/*
 * Checks the actions behind the window's commands: choosing a page from a text argument, opening
 * meetings and the find bar, reading and saving settings, hiding, quitting and playing audio. The
 * pure choices are tested as tables; the other tests drive a started App and look at its state,
 * its toasts and the files on disk. Settings live both in app.config and in a file, and several
 * tests check which of the two wins. The playback tests use a player fixture whose output can be
 * made to fail. Files that the start should see are written before the app is started.
 */
#include "ui/app/commands.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "config/config.hpp"
#include "i18n/i18n.hpp"
#include "player_fixture.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;

TEST(CommandsTest, TabArguments) {
    struct Case {
        std::string_view text;
        TabChoice expected;
    };
    // Matching is exact, and an unknown word falls back to the notes of the meetings page. "Notes"
    // gets there by that fallback and not by a match, as "Settings" shows: with its capital it
    // does not open the settings. "project=" gives an empty filter, which is not the same as no
    // filter.
    const Case cases[] = {
        {"", {}},
        {"projects", {.page = Page::Projects}},
        {"setup", {.page = Page::Setup}},
        {"ai", {.page = Page::Ai}},
        {"settings", {.page = Page::Settings, .open_formats = false}},
        {"formats", {.page = Page::Settings, .open_formats = true}},
        {"updates", {.page = Page::Settings, .open_updates = true}},
        {"project=p-1", {.page = Page::Meetings, .project_filter = "p-1"}},
        {"project=", {.page = Page::Meetings, .project_filter = ""}},
        {"transcript", {.page = Page::Meetings, .tab = MeetingTab::Transcript}},
        {"speakers", {.page = Page::Meetings, .tab = MeetingTab::Speakers}},
        {"files", {.page = Page::Meetings, .tab = MeetingTab::ContextFiles}},
        {"context", {.page = Page::Meetings, .tab = MeetingTab::ContextFiles}},
        {"details", {.page = Page::Meetings, .tab = MeetingTab::Details}},
        {"notes", {.page = Page::Meetings, .tab = MeetingTab::Notes}},
        {"Notes", {.page = Page::Meetings, .tab = MeetingTab::Notes}},
        {"Settings", {.page = Page::Meetings, .tab = MeetingTab::Notes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(tab_choice(c.text), c.expected);
    }
}

TEST(CommandsTest, WhereAFindTextIs) {
    const std::vector<std::string> documents{"the follow-up email", "budget review for q3"};
    struct Case {
        std::string_view needle;
        bool has_analysis;
        // The tab to show and, when the text was found in a written document, that document's
        // index.
        FindPlace expected;
    };
    // "budget" stands in the notes and in the second document. With an analysis the result is the
    // notes without a document; without one it is document 1. A text found nowhere leads to the
    // transcript, which is not among the texts passed in.
    const Case cases[] = {
        {"budget", true, {MeetingTab::Notes, std::nullopt}},  // the notes win
        {"budget", false, {MeetingTab::Notes, 1}},           // no analysis: the notes are not looked at
        {"email", true, {MeetingTab::Notes, 0}},
        {"nowhere", true, {MeetingTab::Transcript, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle));
        EXPECT_EQ(find_place(c.needle, c.has_analysis, "## summary\nthe budget was agreed", documents), c.expected);
    }
}

TEST(CommandsTest, MeetingsOpenByReferenceOrNotAtAll) {
    AppFixture f;
    const auto older = f.add_meeting("Planning", "2025-03-04T09:00:00Z");
    const auto newer = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start({.meeting = "no-such-meeting"});
    EXPECT_FALSE(app.meeting_page.meeting) << "a reference that does not resolve opens nothing, not the newest";
    // The window is moved to another page first, to show that opening a meeting also brings the
    // meetings page back.
    app.page = Page::Settings;
    open_meeting_by_ref(app, older.meta.id);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->id(), older.meta.id);
    EXPECT_EQ(app.page, Page::Meetings);
    // "latest" goes by the meeting's date: 5 March wins over 4 March, although the older one is
    // open at this moment.
    open_meeting_by_ref(app, "latest");
    EXPECT_EQ(app.meeting_page.meeting->id(), newer.meta.id);
    // A reference that does not resolve leaves the open meeting as it is; it does not close it.
    open_meeting_by_ref(app, "zzz");
    EXPECT_EQ(app.meeting_page.meeting->id(), newer.meta.id);
}

TEST(CommandsTest, TheFindTextOpensTheFindBarWhereItIs) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    fs::create_directories(meeting::documents_dir(m));
    sorvik::testing::write_file(meeting::documents_dir(m) / "email.md", "Dear team, the Budget is approved.");
    // The search ignores case: "BUDGET" is found in a document that says "Budget". The meeting has
    // no analysis, so the notes are passed over and document 0 is selected, while the find bar
    // keeps the text as it was typed.
    App& app = f.start({.meeting = "latest", .find = "BUDGET"});
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_TRUE(app.meeting_page.meeting->find.open);
    EXPECT_TRUE(app.meeting_page.meeting->find.focus_requested);
    EXPECT_EQ(app.meeting_page.meeting->find.text, "BUDGET");
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Notes);
    EXPECT_EQ(app.meeting_page.meeting->selected_document, 0u);
    // A second search must also clear the document chosen by the first one, or the page would
    // still hold a selection that has nothing to do with the new text.
    open_find_at_text(app, "nowhere at all");
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Transcript);
    EXPECT_FALSE(app.meeting_page.meeting->selected_document);
}

TEST(CommandsTest, FindTextOfBlanksOpensNoFindBar) {
    AppFixture f;
    f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    // No meeting is named, yet one is open after the start, so the closed find bar is due to the
    // blank text and not to a missing meeting.
    App& app = f.start({.find = "   "});
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_FALSE(app.meeting_page.meeting->find.open);
}

// The settings are read again only when the file changed since the window last read or wrote it.
TEST(CommandsTest, ReloadReadsTheSettingsOnlyWhenTheFileChanged) {
    AppFixture f;
    App& app = f.start();
    app.config.ui_language = "ja";  // a change in memory that a reread would undo
    reload_lists(app);
    EXPECT_EQ(app.config.ui_language, "ja");
    // The window's own save must not count as a change from outside, so the reload after it finds
    // nothing new.
    save_settings(app);
    reload_lists(app);
    EXPECT_EQ(app.config.ui_language, "ja");
    // Another program changes the file.
    auto text = config::to_file_text(app.config);
    ASSERT_TRUE(text);
    std::string changed = *text;
    // 18 is the length of ui_language = "ja" with its quotes, so exactly that setting is swapped
    // and the rest of the file stays the same.
    changed.replace(changed.find("ui_language = \"ja\""), 18, "ui_language = \"ru\"");
    f.write_config(changed);
    // Moves the file's time clearly forward. Two writes shortly after each other could otherwise
    // carry the same time, and the change would go unseen.
    fs::last_write_time(config::path(), fs::last_write_time(config::path()) + 2s);
    reload_lists(app);
    EXPECT_EQ(app.config.ui_language, "ru");
}

// A settings file that cannot be read gives the defaults, and those are never written over it:
// not by the version notice at start, not by a later save.
TEST(CommandsTest, DefaultsOfAnUnreadableSettingsFileAreNeverSaved) {
    // The list after llm is never closed, so the whole file fails to parse, including the valid
    // line before it.
    const std::string broken = "onboarded = true\nllm = [ this is not toml\n";
    AppFixture f(broken);
    App& app = f.start();
    EXPECT_TRUE(app.config_fallback);
    EXPECT_EQ(sorvik::testing::read_file(config::path()), broken);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_TRUE(app.toasts.back().error);
    EXPECT_TRUE(app.toasts.back().text.starts_with("Could not save settings: ")) << app.toasts.back().text;
    // The user's broken file must survive byte for byte, because it still holds the settings they
    // may want to repair. Writing the defaults over it would lose them.
    save_settings(app);
    EXPECT_EQ(sorvik::testing::read_file(config::path()), broken);
    // Once the file is mended and read again, saving works.
    f.write_config(sorvik::ui::app::testing::kSettledConfig);
    fs::last_write_time(config::path(), fs::last_write_time(config::path()) + 2s);
    // A successful read ends the fallback state, and only then may save_settings write to the file
    // again.
    reload_lists(app);
    EXPECT_FALSE(app.config_fallback);
    app.config.ui_language = "ko";
    save_settings(app);
    EXPECT_NE(sorvik::testing::read_file(config::path()).find("ui_language = \"ko\""), std::string::npos);
}

TEST(CommandsTest, HidingAndQuitting) {
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    // Puts something in the search cache, so that the check below can show that hiding the window
    // empties it.
    app.meeting_list.search_cache["x"] = {.text = "text"};
    hide_window(app, f.runner.gui());
    EXPECT_FALSE(app.visible);
    EXPECT_FALSE(gpu::window_shown());
    EXPECT_TRUE(app.meeting_list.search_cache.empty());
    EXPECT_FALSE(f.runner.viewport().visible());
    show_window(app, f.runner.gui());
    EXPECT_TRUE(app.visible);
    EXPECT_TRUE(gpu::window_shown());
    // Drops the commands left from hiding and showing, so that the close seen below can only come
    // from quit.
    f.runner.viewport().clear_commands();
    quit(app, f.runner.gui());
    // Quitting takes two steps: the flag is set at once, and the window ends with the next frame.
    EXPECT_TRUE(app.quitting);
    f.runner.run(1);
    EXPECT_TRUE(f.runner.ended()) << "the close that quit asks for goes through";
}


using testing::PlayerFixture;

TEST(CommandsTest, PlayFromLoadsTheMeetingOnceThenPlays) {
    PlayerFixture p(4);
    App& app = p.app();
    EXPECT_EQ(player_strip_view(app).held, false);
    play_from(app, 1.5);
    ASSERT_EQ(app.playback.meeting_id, app.meeting_page.meeting->id());
    EXPECT_TRUE(app.playback.player->poll());
    const meetings::PlayerStripView view = player_strip_view(app);
    EXPECT_TRUE(view.held);
    EXPECT_DOUBLE_EQ(view.duration, 4);
    EXPECT_NEAR(view.position, 1.5, 0.01);
    // One play request opens the output once.
    EXPECT_EQ(p.output().opened, 1);
    // A request for the same meeting does not load again; a bounded one that ends where it
    // starts only moves the position.
    app.playback.player->pause();
    apply_play_request(app, {.start = 3, .end = 3.005});
    // The range is only 5 milliseconds long, so the player is not left running: poll() answers
    // false and the position stands at 3.
    EXPECT_FALSE(app.playback.player->poll());
    EXPECT_NEAR(app.playback.player->position(), 3, 0.01);
    EXPECT_TRUE(app.toasts.empty());
}

TEST(CommandsTest, PlayFromTellsWhyItCannotPlay) {
    PlayerFixture p(2);
    App& app = p.app();
    play_from(app, 0);
    const std::string held = *app.playback.meeting_id;
    // The tracks became unreadable: a long toast, and the player keeps what it held.
    app.playback.meeting_id = "another";
    // The id of another meeting was put in place first, so play_from cannot reuse the loaded audio
    // and has to read the tracks again. Cut to 10 bytes, the microphone track can no longer be
    // read.
    fs::resize_file(meeting::track_path(p.entry, model::TrackKind::Mic), 10);
    play_from(app, 0);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts[0].text.starts_with("Cannot play the audio: ")) << app.toasts[0].text;
    EXPECT_TRUE(app.toasts[0].error);
    // The failed load must not claim the player: the id stays what it was before the call and does
    // not become that of the open meeting.
    EXPECT_EQ(app.playback.meeting_id, "another");
    EXPECT_NE(held, "another");

    // An output that cannot open: its message as a long toast.
    PlayerFixture q(2);
    // Has to be set before the first play, since that is when the output is opened.
    q.output().fail_build = true;
    play_from(q.app(), 0);
    ASSERT_EQ(q.app().toasts.size(), 1u);
    EXPECT_NE(q.app().toasts[0].text.find("device gone"), std::string::npos) << q.app().toasts[0].text;

    // Nothing open: nothing happens.
    q.app().meeting_page.meeting.reset();
    play_from(q.app(), 0);
    // Still the one toast from the failed output: playing without an open meeting is not reported
    // as an error.
    EXPECT_EQ(q.app().toasts.size(), 1u);
    EXPECT_FALSE(player_strip_view(q.app()).held);
}

}  // namespace
}  // namespace sorvik::ui::app
