/*
 * Exercises the tray from plain mapping functions up to a built icon on a fake platform. Daemon
 * state, pause flag and onboarding flag go through tray_view into texts and enabled flags, which
 * apply writes to the tray. In the other direction menu choices and icon events queue commands
 * until take_commands drains them. The interface language outlives a single test, so the Russian
 * test sets English again for the tests that compare English texts.
 */
#include "ui/tray/tray.hpp"

#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui::tray {
namespace {

using platform::TrayIconEvent;
using Kind = platform::TrayMenuEntry::Kind;

// The defaults let a row name only what matters to it: no apps and zero seconds unless given.
daemon_files::DaemonState state(std::string name, std::vector<std::string> apps = {}, double elapsed = 0) {
    daemon_files::DaemonState s;
    s.state = std::move(name);
    s.apps = std::move(apps);
    s.elapsed_secs = elapsed;
    return s;
}

TEST(TrayTest, StateTable) {
    struct Case {
        // nullopt is the case of having no daemon state at all; it reads like an idle recorder.
        std::optional<daemon_files::DaemonState> state;
        bool paused;
        bool onboarded;
        std::string status;
        bool recording;
    };
    // Cooldown still counts as recording, so it can be stopped. A running recording outranks the
    // pause in the status. Times drop the smaller unit once hours appear: 3725 s is 1 h and 125 s,
    // shown as "1h 02m". An empty app list leaves its two surrounding blanks in the text.
    const Case cases[] = {
        {std::nullopt, false, true, "Listening for meetings", false},
        {state("idle"), false, true, "Listening for meetings", false},
        {state("arming"), false, true, "Listening for meetings", false},
        {state("error"), false, true, "Listening for meetings", false},
        {state("paused"), true, true, "Auto-record paused", false},
        {state("cooldown", {"Zoom"}), false, true, "Mic released — waiting", true},
        {state("recording", {"Zoom", "Slack"}, 42), false, true, "\u25CF Recording now Zoom, Slack — 42s", true},
        {state("recording", {}, 3725), true, true, "\u25CF Recording now  — 1h 02m", true},
        // Before the first-run setup the status says so, whatever the recorder does.
        {state("recording", {"Zoom"}, 5), false, false, "Auto-record is off", true},
        {std::nullopt, false, false, "Auto-record is off", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const TrayView v = tray_view(c.state, c.paused, c.onboarded);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.recording, c.recording);
        // Record and stop are complements, so exactly one of them can be chosen, even before
        // onboarding.
        EXPECT_EQ(v.record_enabled, !c.recording);
        EXPECT_EQ(v.stop_enabled, c.recording);
        EXPECT_EQ(v.paused, c.paused);
        // The key joins two words, recording first: recording without a pause gives "truefalse".
        // The four combinations give four different keys.
        EXPECT_EQ(v.icon_key, std::string(c.recording ? "true" : "false") + (c.paused ? "true" : "false"));
        EXPECT_EQ(v.tooltip, "Sorvik — " + c.status);
    }
}

TEST(TrayTest, StatusLineInTheInterfaceLanguage) {
    i18n::set_current_ui_language(i18n::UiLanguage::Russian);
    // 65 s splits into one minute and 5 s, with the seconds padded to two digits.
    EXPECT_EQ(status_text(state("recording", {"Zoom"}, 65), true), "\u25CF Идёт запись Zoom — 1m 05s");
    EXPECT_EQ(status_text(std::nullopt, false), "Автозапись выключена");
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this reset.
    i18n::set_current_ui_language(i18n::UiLanguage::English);
}

TEST(TrayTest, ClicksAndMenuEntries) {
    // Indexes are menu positions. The title (0), the separators (1 and 6) and a position past the
    // end (8) give no command.
    const std::pair<std::size_t, std::optional<TrayCommand>> entries[] = {
        {0, std::nullopt}, {1, std::nullopt}, {2, TrayCommand::Open}, {3, TrayCommand::RecordNow},
        {4, TrayCommand::StopRecording}, {5, TrayCommand::TogglePause}, {6, std::nullopt}, {7, TrayCommand::Quit},
        {8, std::nullopt},
    };
    for (const auto& [entry, command] : entries) EXPECT_EQ(command_for_entry(entry), command) << entry;
    using K = TrayIconEvent::Kind;
    using B = TrayIconEvent::Button;
    struct Case {
        TrayIconEvent event;
        bool opens;
    };
    // A left click opens the window with either value of the last flag, and a double click does so
    // even with the right button. Enter, move and leave do nothing although they carry the left
    // button.
    const Case cases[] = {
        {{K::Click, B::Left, true}, true},    {{K::Click, B::Left, false}, true},  {{K::DoubleClick, B::Right, true}, true},
        {{K::Click, B::Right, true}, false},  {{K::Click, B::Middle, true}, false}, {{K::Enter, B::Left, true}, false},
        {{K::Move, B::Left, true}, false},    {{K::Leave, B::Left, true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(opens_window(c.event), c.opens);
}

// The built tray: eight entries in their first states, the idle picture, and handlers that only
// hand commands over (from the tray's thread) and ask for a frame.
TEST(TrayTest, BuiltWithItsMenuAndHandlers) {
    platform::FakeTray fake;
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    auto handles = build_tray(fake, repaint);
    ASSERT_TRUE(handles);
    const auto shown = fake.shown();
    ASSERT_TRUE(shown);
    // ASSERT, because the loop below indexes the menu by the expected entries.
    ASSERT_EQ(shown->menu.size(), 8u);
    const std::vector<std::tuple<Kind, std::string, bool, bool>> expected{
        {Kind::Item, "Sorvik", false, false},      {Kind::Separator, "", true, false},
        {Kind::Item, "Open Sorvik", true, false},  {Kind::Item, "Record now", true, false},
        {Kind::Item, "Stop recording", false, false}, {Kind::Check, "Pause auto-record", true, false},
        {Kind::Separator, "", true, false},        {Kind::Item, "Quit Sorvik", true, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [kind, text, enabled, checked] = expected[i];
        EXPECT_EQ(shown->menu[i].kind, kind) << i;
        EXPECT_EQ(shown->menu[i].text, text) << i;
        EXPECT_EQ(shown->menu[i].enabled, enabled) << i;
        EXPECT_EQ(shown->menu[i].checked, checked) << i;
    }
    EXPECT_EQ(shown->tooltip, "Sorvik");
    EXPECT_EQ(shown->picture, theme::render_tray_icon(false, false));

    // Five events, four commands: the status entry yields nothing and asks for no frame. Repeated
    // clicks are not merged, so Open comes out twice, and the order of the events is kept.
    fake.choose(kStopEntry);
    fake.choose(kStatusEntry);
    fake.icon_event({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, true});
    fake.icon_event({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, false});
    fake.choose(kQuitEntry);
    EXPECT_EQ(take_commands(*handles), (std::vector<TrayCommand>{TrayCommand::StopRecording, TrayCommand::Open,
                                                                 TrayCommand::Open, TrayCommand::Quit}));
    EXPECT_EQ(repaint->requests().size(), 4u);
    // Taking the commands empties the queue, so none is carried out twice.
    EXPECT_TRUE(take_commands(*handles).empty());

    // Applied: texts and states always, the picture only when its key changes.
    const TrayView recording = tray_view(state("recording", {"Zoom"}, 5), false, true);
    apply(*handles, recording);
    apply(*handles, recording);
    // The first apply moves the key from "falsefalse" to "truefalse" and sets the picture; the
    // second finds the same key. The picture given at build time is not part of this count.
    EXPECT_EQ(fake.shown()->pictures_set, 1);
    EXPECT_EQ(fake.shown()->picture, theme::render_tray_icon(true, false));
    EXPECT_TRUE(fake.shown()->menu[kStopEntry].enabled);
    EXPECT_EQ(fake.shown()->tooltip, recording.tooltip);
}

TEST(TrayTest, NoTrayWhenTheDesktopHasNoneOrBuildingFails) {
    platform::FakeTray fake;
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    fake.set_available(false);
    EXPECT_FALSE(build_tray(fake, repaint));
    fake.set_available(true);
    fake.set_failure("no status-notifier watcher answered");
    EXPECT_FALSE(build_tray(fake, repaint));
    // Neither the missing tray nor the failed build may count as a created icon.
    EXPECT_EQ(fake.created(), 0);
}

}  // namespace
}  // namespace sorvik::ui::tray
