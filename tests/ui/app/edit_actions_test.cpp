// The window's side of the transcript edits: Ctrl+Z undoes only with the list not empty and no
// text field focused, a change of the meeting's files from outside drops the undo list, a risky
// replacement waits for the confirmation, and a remembered spelling goes to the vocabulary once.
#include "ui/app/edit_actions.hpp"

#include <gtest/gtest.h>

#include "meeting/meeting.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/confirm.hpp"
#include "ui/support/app_fixture.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;
using widgets::Key;

// Gives each test a meeting with two segments, opened on its transcript tab. The meeting entry is
// kept so that the tests can look at the stored file.
class EditActions : public ::testing::Test {
protected:
    void SetUp() override {
        m_ = f_.add_meeting("Weekly", "2025-03-05T14:00:00Z");
        model::Transcript t;
        t.segments = {{.id = 1, .start = 0, .end = 4, .speaker = "R1", .text = "Dana ships on Monday."},
                      {.id = 2, .start = 4, .end = 8, .speaker = "R2", .text = "Good."}};
        // Written before the start, so that the transcript is there when the app opens the
        // meeting.
        ASSERT_TRUE(util::write_atomic(meeting::transcript_path(m_), model::serialize_transcript(t).dump()));
        App& app = f_.start({.meeting = "latest", .tab = "transcript"});
        f_.runner.run(2);
        ASSERT_TRUE(app.meeting_page.meeting && app.meeting_page.meeting->transcript);
    }
    std::string stored(std::size_t i) {
        auto t = meeting::load_transcript(m_);
        return t && i < t->segments.size() ? t->segments[i].text : std::string("<none>");
    }
    AppFixture f_;
    meeting::MeetingEntry m_;
};

TEST_F(EditActions, CtrlZUndoesAndAnOutsideChangeDropsTheList) {
    App& app = f_.app();
    // The correction names the segment by its id, 2, while stored() counts from 0, so the result
    // is at stored(1).
    apply_edit_action(app, meetings::SaveCorrection{{2}, "Very good."});
    EXPECT_EQ(stored(1), "Very good.");
    ASSERT_EQ(app.meeting_page.meeting->undo.size(), 1u);
    f_.runner.press(Key::Z, {.ctrl = true});
    EXPECT_EQ(stored(1), "Good.");
    EXPECT_TRUE(app.meeting_page.meeting->undo.empty());
    // Redoing puts the edit back on the undo list. The next part needs that one entry, to see it
    // dropped.
    f_.runner.press(Key::Z, {.ctrl = true, .shift = true});
    EXPECT_EQ(stored(1), "Very good.") << "Ctrl+Shift+Z redoes";

    // Another program (or a job) rewrites the meeting: the old copies would overwrite its work.
    ASSERT_EQ(app.meeting_page.meeting->undo.size(), 1u);
    f_.runner.advance(1600ms);
    auto entry = meeting::load(m_.dir);
    ASSERT_TRUE(entry);
    // Only the meeting's notes are changed, not its transcript; a change in any of its data is
    // enough to drop the list after the reload.
    entry->meta.notes = "changed elsewhere";
    ASSERT_TRUE(meeting::save(*entry));
    f_.runner.advance(1600ms);
    reload_open_meeting(app);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_TRUE(app.meeting_page.meeting->undo.empty());
    // With the list empty the key does nothing, so the corrected text stays.
    f_.runner.press(Key::Z, {.ctrl = true});
    EXPECT_EQ(stored(1), "Very good.");
}

TEST_F(EditActions, ARiskyReplacementWaitsForTheConfirmation) {
    App& app = f_.app();
    app.meeting_page.meeting->find.open = true;
    app.meeting_page.meeting->find.replace_open = true;
    app.meeting_page.meeting->find.text = "Dana";
    // The empty replacement is what makes this one risky: it would delete the word wherever it
    // occurs.
    app.meeting_page.meeting->find.replacement = "";
    f_.runner.run(2);
    // The matches are counted while the frames are drawn, so the button is clicked only once there
    // is something to replace.
    ASSERT_GT(app.meeting_page.meeting->find.count, 0u) << f_.runner.log().dump();
    f_.runner.click_id("replace-all");
    ASSERT_TRUE(app.confirm);
    EXPECT_TRUE(std::holds_alternative<ConfirmReplace>(*app.confirm));
    EXPECT_EQ(stored(0), "Dana ships on Monday.") << "nothing replaced before the answer";
    f_.runner.run(1);
    f_.runner.click_id("confirm-yes");
    EXPECT_FALSE(app.confirm);
    // Only the word itself is taken out; the space after it stays and now begins the text. The
    // whole replacement is one undo entry.
    EXPECT_EQ(stored(0), " ships on Monday.");
    ASSERT_EQ(app.meeting_page.meeting->undo.size(), 1u);
}

TEST_F(EditActions, ARememberedSpellingIsAddedOnce) {
    App& app = f_.app();
    // The comparison ignores case and the first spelling wins: "DINA" is seen as already known,
    // and "Dina" stays as it was entered.
    remember_spelling(app, "Dina");
    remember_spelling(app, "DINA");
    EXPECT_EQ(app.config.transcription.vocabulary, (std::vector<std::string>{"Dina"}));
}

}  // namespace
}  // namespace sorvik::ui::app
