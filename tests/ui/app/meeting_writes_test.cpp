// The window's writes of meeting files: stored off the window thread one after the other, and
// each outcome told, a failure with its reason, a log line and the typed text kept.
#include "ui/app/meeting_writes.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app_fixture.hpp"
#include "ui/app/commands.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"

namespace sorvik::ui::app {
namespace {

using testing::AppFixture;

// Frames until every write asked for is stored or failed.
void settle(AppFixture& f) {
    // The frame belongs inside the wait: the writes run on another thread, but their outcomes are
    // taken by the window's frames. With nothing pending it draws one frame and returns.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return !meeting_writes_pending(f.app());
    }));
}

// Opens a meeting on its context tab with participants typed but not saved. The save button is the
// sign of unsaved drafts: SetUp checks that it is missing before the draft differs from the record
// and present after, so the tests can read it both ways.
class ContextSave : public ::testing::Test {
protected:
    void SetUp() override {
        m_ = f_.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
        App& app = f_.start();
        open_meeting(app, m_.dir);
        app.meeting_page.tab = MeetingTab::ContextFiles;
        f_.runner.run(2);
        ASSERT_FALSE(f_.runner.log().find_id("context-save"));
        // Set in the state instead of typed into the field; the button follows in the next frame.
        app.meeting_page.meeting->participants_draft = "Dana, Lee";
        f_.runner.run(1);
        ASSERT_TRUE(f_.runner.log().find_id("context-save"));
    }
    AppFixture f_;
    meeting::MeetingEntry m_;
};

TEST_F(ContextSave, AStoredSaveSaysSoAndTheButtonGoes) {
    f_.runner.click_id("context-save");
    settle(f_);
    const App& app = f_.app();
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "Saved. Rewrite the notes to use it.");
    EXPECT_FALSE(app.toasts[0].error);
    // The typed line is split at the comma and the blank after it is dropped: "Dana, Lee" becomes
    // two names.
    EXPECT_EQ(meeting::load(m_.dir)->meta.participants, (std::vector<std::string>{"Dana", "Lee"}));
    // Draws once more, so the log shows the tab as it is after the outcome was taken.
    f_.runner.run(1);
    EXPECT_FALSE(f_.runner.log().find_id("context-save"));
}

TEST_F(ContextSave, AFailedSaveSaysWhyLogsItAndKeepsTheDrafts) {
    // A folder where the record was: it can be neither read nor replaced.
    std::filesystem::remove(meeting::meta_path(m_));
    std::filesystem::create_directory(meeting::meta_path(m_));
    std::ostringstream logged;
    // Catches the log in a string. The sink keeps a reference to `logged`, so it has to be
    // uninstalled below before the stream goes out of scope. A failed wait in settle() returns
    // only from settle(), so that line is still reached.
    util::log::install({{std::make_shared<spdlog::sinks::ostream_sink_mt>(logged), util::log::Level::Warning}}, false);
    f_.runner.click_id("context-save");
    settle(f_);
    util::log::install({}, false);

    const App& app = f_.app();
    ASSERT_EQ(app.toasts.size(), 1u) << "no success toast besides the error";
    EXPECT_TRUE(app.toasts[0].error);
    EXPECT_TRUE(app.toasts[0].text.starts_with("Could not save the meeting: ")) << app.toasts[0].text;
    EXPECT_NE(app.toasts[0].text.find("meeting.json"), std::string::npos) << app.toasts[0].text;
    EXPECT_NE(logged.str().find("[ERROR] saving " + m_.dir.string() + ": "), std::string::npos) << logged.str();
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->participants_draft, "Dana, Lee");
    f_.runner.run(1);
    EXPECT_TRUE(f_.runner.log().find_id("context-save")) << "the drafts are still to be saved";
    // The failed save has neither removed nor replaced what stood at the record's path.
    EXPECT_TRUE(std::filesystem::is_directory(meeting::meta_path(m_)));
}

// The same document is written twice, first where it cannot be stored and then where it can. The
// draft behind the editor may be cleared only by the second outcome, or the typed text would be
// lost.
TEST(MeetingWrites, AFailedDocumentKeepsItsEditorAndAStoredOneClosesIt) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    open_meeting(app, m.dir);
    namespace mw = jobs::meeting_write;
    const std::filesystem::path file = m.dir / "documents" / "minutes.md";
    // A folder where the file would go: the write fails.
    std::filesystem::create_directories(file / "x");
    app.meeting_page.meeting->document_draft = std::pair{std::string("minutes"), std::string("typed by hand")};
    // The request holds the meeting's folder, the change, and the toast for a stored write. The
    // text is given here apart from the draft, so the draft is left to the outcome.
    request_meeting_write(app, {m.dir, mw::Document{"minutes", file, "typed by hand"}, "Saved."});
    settle(f);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_TRUE(app.toasts[0].text.starts_with("Could not save the document: ")) << app.toasts[0].text;
    ASSERT_TRUE(app.meeting_page.meeting->document_draft);
    EXPECT_EQ(app.meeting_page.meeting->document_draft->second, "typed by hand");

    // Removes only the folder in the file's place, with what is in it; its parent `documents`
    // stays.
    std::filesystem::remove_all(file);
    request_meeting_write(app, {m.dir, mw::Document{"minutes", file, "typed by hand"}, "Saved."});
    settle(f);
    EXPECT_EQ(app.toasts.back().text, "Saved.");
    EXPECT_FALSE(app.meeting_page.meeting->document_draft);
    EXPECT_EQ(util::read_file(file).value_or(""), "typed by hand");
}

// All four writes are asked for before a frame runs. Out of order, the item could end unticked;
// run side by side on the same record, one write could undo another, such as the new title.
TEST(MeetingWrites, AreStoredOneAfterTheOtherInTheOrderAsked) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    namespace mw = jobs::meeting_write;
    // Ticked, unticked and ticked again: the last one asked is what stays.
    for (const bool done : {true, false, true}) request_meeting_write(app, {m.dir, mw::DoneItem{"Send the deck", done}, {}});
    request_meeting_write(app, {m.dir, mw::Title{"Renamed"}, {}});
    settle(f);
    const auto stored = meeting::load(m.dir);
    ASSERT_TRUE(stored);
    // One entry, not two: ticking the item again after unticking it does not repeat it.
    EXPECT_EQ(stored->meta.done_items, std::vector<std::string>{"Send the deck"});
    EXPECT_EQ(stored->meta.title, "Renamed");
    EXPECT_TRUE(app.toasts.empty()) << "these tell nothing when stored";
}

}  // namespace
}  // namespace sorvik::ui::app
