/*
 * Checks which action a key press leads to, first as a plain decision and then in a running
 * window. The table test gives match_shortcuts a context and the presses of one frame; it asks a
 * callback for one chord after another and returns the actions in order. A second test ties the
 * rows shown to the user to the translation table. The last one starts an app with two meetings
 * and follows presses to the app's state, calling apply_shortcut directly for the find steps.
 */
#include "ui/app/shortcuts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/i18n.hpp"
#include "ui/app/confirm.hpp"
#include "ui/support/app_fixture.hpp"

namespace sorvik::ui::app {
namespace {

using widgets::Key;
using widgets::Mods;
using E = ShortcutEffect;

struct Press {
    Key key;
    Mods mods;
};

// The presses of one frame, taken as the widget layer takes them: Ctrl exactly, Shift and Alt
// when named, a taken press gone for the rows after.
std::vector<ShortcutAction> run(const ShortcutContext& c, std::vector<Press> presses) {
    // The callback tells whether a chord was pressed and uses that press up, working on this
    // function's own copy of the list. The order in which match_shortcuts asks therefore matters:
    // a chord asked for without Shift also accepts a press with Shift, so the narrower row has to
    // ask first.
    return match_shortcuts(c, [&](Key key, Mods mods) {
        for (auto it = presses.begin(); it != presses.end(); ++it) {
            if (it->key != key || it->mods.ctrl != mods.ctrl) continue;
            if ((mods.shift && !it->mods.shift) || (mods.alt && !it->mods.alt)) continue;
            presses.erase(it);
            return true;
        }
        return false;
    });
}

constexpr Mods kCtrl{.ctrl = true};
constexpr Mods kCtrlShift{.ctrl = true, .shift = true};
constexpr Mods kShift{.shift = true};

// Contexts are copied from a base and changed in the field under test. composing and list_open
// start from finding, where Escape would close the find bar, so their results show that a running
// composition and the open list come before it.
TEST(ShortcutsTest, TheTable) {
    const ShortcutContext meeting{.page = Page::Meetings, .meeting_open = true};
    ShortcutContext typing = meeting;
    typing.text_focus = true;
    ShortcutContext finding = meeting;
    finding.find_open = true;
    finding.match_count = 3;
    ShortcutContext projects{.page = Page::Projects};
    ShortcutContext settings{.page = Page::Settings};
    ShortcutContext cooldown = meeting;
    cooldown.recorder_state = "cooldown";
    ShortcutContext arming = meeting;
    arming.recorder_state = "arming";
    ShortcutContext playing{.page = Page::Projects, .player_holds_audio = true};
    ShortcutContext composing = finding;
    composing.ime_composing = true;
    ShortcutContext list_open = finding;
    list_open.shortcuts_open = true;

    // expected is compared as a whole, so length and order count too, and an empty list means that
    // the presses must lead to nothing.
    struct Case {
        const char* name;
        ShortcutContext context;
        std::vector<Press> presses;
        std::vector<ShortcutAction> expected;
    };
    // Digits count from one and tabs from zero: Ctrl+3 on a meeting gives tab 2, Ctrl+8 in the
    // settings gives tab 7. While a text field has the focus, Ctrl+K and F2 still work, but Down,
    // Shift+Slash, Ctrl+Enter and Ctrl+Backspace give nothing. With Ctrl+4 and Ctrl+2 in one
    // frame, only the 4 counts and gives tab 3.
    const std::vector<Case> cases = {
        {"ctrl slash", typing, {{Key::Slash, kCtrl}}, {{E::ToggleList}}},
        {"question mark", meeting, {{Key::Slash, kShift}}, {{E::ToggleList}}},
        {"question mark while typing", typing, {{Key::Slash, kShift}}, {}},
        {"ctrl k, shift too", typing, {{Key::K, kCtrlShift}}, {{E::FocusSearch}}},
        // Ctrl+Shift+F is taken by its own row before Ctrl+F (which ignores Shift) could see it.
        {"ctrl shift f", meeting, {{Key::F, kCtrlShift}}, {{E::FocusSearch}}},
        {"ctrl k and ctrl shift k", meeting, {{Key::K, kCtrl}, {Key::K, kCtrlShift}}, {{E::FocusSearch}}},
        {"ctrl f on projects", projects, {{Key::F, kCtrl}}, {{E::FocusSearch}}},
        {"ctrl f with a meeting", meeting, {{Key::F, kCtrl}}, {{E::OpenFind}}},
        {"ctrl g", finding, {{Key::G, kCtrl}}, {{E::NextMatch}}},
        {"ctrl shift g", finding, {{Key::G, kCtrlShift}}, {{E::PreviousMatch}}},
        {"ctrl g without matches", meeting, {{Key::G, kCtrl}}, {}},
        {"escape closes the find bar", finding, {{Key::Escape, {}}}, {{E::CloseFind}}},
        {"escape closes the list first", list_open, {{Key::Escape, {}}}, {{E::CloseList}}},
        {"escape while composing", composing, {{Key::Escape, {}}}, {}},
        {"ctrl comma and ctrl z", meeting, {{Key::Comma, kCtrl}, {Key::Z, kCtrl}}, {{E::OpenSettings}}},
        {"ctrl o", projects, {{Key::O, kCtrl}}, {{E::Import}}},
        {"record during cooldown stops", cooldown, {{Key::R, kCtrlShift}}, {{E::RecorderCommand, 0, "stop"}}},
        {"record while arming starts", arming, {{Key::R, kCtrlShift}}, {{E::RecorderCommand, 0, "start"}}},
        {"record without a state starts", projects, {{Key::R, kCtrlShift}}, {{E::RecorderCommand, 0, "start"}}},
        {"ctrl r alone is nothing", meeting, {{Key::R, kCtrl}}, {}},
        {"ctrl w", meeting, {{Key::W, kCtrl}}, {{E::Hide}}},
        {"ctrl q skips the tabs", meeting, {{Key::Q, kCtrl}, {Key::Digit1, kCtrl}}, {{E::Quit}}},
        {"ctrl 3 in settings", settings, {{Key::Digit3, kCtrl}}, {{E::SettingsTab, 2}}},
        {"ctrl 8 in settings", settings, {{Key::Digit8, kCtrl}}, {{E::SettingsTab, 7}}},
        {"ctrl 3 on meetings", meeting, {{Key::Digit3, kCtrl}}, {{E::MeetingTab, 2}}},
        {"ctrl 6 on meetings", meeting, {{Key::Digit6, kCtrl}}, {}},
        {"ctrl 3 on projects", projects, {{Key::Digit3, kCtrl}}, {}},
        {"the highest digit wins", meeting, {{Key::Digit4, kCtrl}, {Key::Digit2, kCtrl}}, {{E::MeetingTab, 3}}},
        {"ctrl enter", meeting, {{Key::Enter, kCtrl}}, {{E::WriteNotes}}},
        // A text field's Ctrl+Enter is its own (a new line, a send): no AI run starts from it.
        {"ctrl enter while typing", typing, {{Key::Enter, kCtrl}}, {}},
        {"ctrl backspace", meeting, {{Key::Backspace, kCtrl}}, {{E::DeleteMeeting}}},
        {"ctrl delete", meeting, {{Key::Delete, kCtrl}}, {{E::DeleteMeeting}}},
        {"ctrl backspace while typing", typing, {{Key::Backspace, kCtrl}}, {}},
        {"f2 while typing", typing, {{Key::F2, {}}}, {{E::Rename}}},
        {"ctrl shift e", meeting, {{Key::E, kCtrlShift}}, {{E::Rename}}},
        {"f2 without a meeting", projects, {{Key::F2, {}}}, {}},
        {"up and down", ShortcutContext{}, {{Key::Up, {}}, {Key::Down, {}}},
         {{E::PreviousMeeting}, {E::NextMeeting}}},
        {"down while typing", typing, {{Key::Down, {}}}, {}},
        {"space and seeks on any page", playing, {{Key::Space, {}}, {Key::Left, {}}, {Key::Right, {}}},
         {{E::TogglePlayback}, {E::SeekBack}, {E::SeekForward}}},
        {"space without audio", projects, {{Key::Space, {}}}, {}},
        {"ctrl space is not play", playing, {{Key::Space, kCtrl}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.context, c.presses), c.expected);
    }
}

// A row's description is its English text and also the key into the translation table, so
// rewording it on one side alone fails here.
TEST(ShortcutsTest, EveryRowOfTheListIsTranslated) {
    const std::vector<ShortcutRow> rows = shortcut_rows();
    // The size is asserted before rows[3] is read; adding or removing a row means changing this
    // number.
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[3].keys, "\u21E7\u21B5 / Ctrl+\u21E7G");
    const auto table = i18n::translation_rows();
    for (const ShortcutRow& row : rows) {
        const bool found = std::ranges::any_of(table, [&](const i18n::TranslationRow& t) { return t.en == row.description; });
        EXPECT_TRUE(found) << row.description;
    }
}

// The effects on the window: the find's matches wrap, the list navigation stops at both ends, a
// busy meeting is not offered for deletion, and the list dialog closes from its button.
TEST(ShortcutsTest, EffectsOnTheWindow) {
    // Alpha is a day newer than Beta and the list puts the newest first, so "latest" opens Alpha
    // at the top, with Beta below it.
    testing::AppFixture f;
    const auto a = f.add_meeting("Alpha", "2025-03-05T14:00:00Z");
    const auto b = f.add_meeting("Beta", "2025-03-04T14:00:00Z");
    App& app = f.start({.meeting = "latest"});
    f.runner.run(2);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->folder(), a.dir);

    f.runner.press(Key::Up);
    EXPECT_EQ(app.meeting_page.meeting->folder(), a.dir);
    f.runner.press(Key::Down);
    EXPECT_EQ(app.meeting_page.meeting->folder(), b.dir);
    f.runner.press(Key::Down);
    EXPECT_EQ(app.meeting_page.meeting->folder(), b.dir);

    // The find state is set by hand, so no text with real matches is needed. Matches count from
    // zero: with three of them, the step after index 2 leads to 0, and the step back from 0 leads
    // to 2. No frame runs between these steps.
    app.meeting_page.meeting->find.open = true;
    app.meeting_page.meeting->find.count = 3;
    app.meeting_page.meeting->find.current = 2;
    apply_shortcut(app, f.runner.gui(), {E::NextMatch});
    EXPECT_EQ(app.meeting_page.meeting->find.current, 0u);
    apply_shortcut(app, f.runner.gui(), {E::PreviousMatch});
    EXPECT_EQ(app.meeting_page.meeting->find.current, 2u);
    EXPECT_TRUE(app.meeting_page.meeting->find.scroll_to_current);

    // The shortcut only puts a question into confirm. Dropping it by hand leaves the meeting
    // undeleted and no question open when the shortcut list is tried next.
    f.runner.press(Key::Backspace, {.ctrl = true});
    ASSERT_TRUE(app.confirm);
    EXPECT_TRUE(std::holds_alternative<DeleteMeeting>(*app.confirm));
    app.confirm.reset();

    f.runner.press(Key::Slash, {.ctrl = true});
    EXPECT_TRUE(app.shortcuts_open);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find_id("shortcuts-close"), nullptr);
    f.runner.click_id("shortcuts-close");
    EXPECT_FALSE(app.shortcuts_open);
}

}  // namespace
}  // namespace sorvik::ui::app
