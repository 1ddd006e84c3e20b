/*
 * Checks the questions asked before something is deleted, removed or done again, and what follows
 * each answer. A request puts one PendingConfirm in app.confirm, the next frame draws the dialog,
 * and any answer clears it; only a yes carries the action out. Some tests click through the
 * dialog, others call carry_out directly to test the action alone. Results are checked on disk as
 * well as in the App, since a deletion has to show in both.
 */
#include "ui/app/confirm.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "project/project.hpp"
#include "ui/app/meeting_list.hpp"
#include "ui/support/app_fixture.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using widgets::Key;

TEST(ConfirmTest, TextsByKind) {
    struct Case {
        PendingConfirm pending;
        const char* title;
        const char* label;
    };
    // The directories and ids are made up: the texts depend on the kind of request alone, and
    // nothing is read from disk. The message is only checked for being there, so its wording can
    // change without touching this table.
    const Case cases[] = {
        {DeleteMeeting{"/m"}, "Delete this meeting?", "Delete"},
        {DeleteProject{"p"}, "Delete this project?", "Delete"},
        {TranscribeAgain{"/m"}, "Transcribe again?", "Transcribe again"},
        {RemoveAudio{"/m"}, "Remove the audio?", "Remove the audio"},
    };
    for (const Case& c : cases) {
        const ConfirmTexts t = confirm_texts(c.pending);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.label, c.label);
        EXPECT_FALSE(t.message.empty());
    }
}

// Escape and Cancel answer no and leave the meeting; the danger button deletes it, closes the
// meeting that was open (another one) and says so.
TEST(ConfirmTest, TheDialogAnswers) {
    AppFixture f;
    // This one has the later date, so "latest" opens it, and the meeting to be deleted is a
    // different one.
    const auto open = f.add_meeting("Open one", "2025-03-05T14:00:00Z");
    const auto gone = f.add_meeting("Going", "2025-03-04T14:00:00Z");
    App& app = f.start({.meeting = "latest"});
    f.runner.run(2);
    ASSERT_TRUE(app.meeting_page.meeting);

    app.confirm = DeleteMeeting{gone.dir};
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find("Delete this meeting?"), nullptr);
    // The answer takes effect within the key press. The frames run afterwards show that the dialog
    // does not come back by itself.
    f.runner.press(Key::Escape);
    EXPECT_FALSE(app.confirm);
    EXPECT_TRUE(fs::exists(gone.dir));
    f.runner.run(2);
    EXPECT_EQ(f.runner.log().find("Delete this meeting?"), nullptr) << "a new request is needed";

    app.confirm = DeleteMeeting{gone.dir};
    f.runner.run(1);
    f.runner.click_id("confirm-cancel");
    EXPECT_FALSE(app.confirm);
    EXPECT_TRUE(fs::exists(gone.dir));

    // A new request replaces the waiting one.
    app.confirm = RemoveAudio{open.dir};
    // The waiting request was to remove the audio of the open meeting. If it were kept instead of
    // replaced, the yes below would act on the wrong meeting.
    request_delete_meeting(app, gone.dir);
    ASSERT_TRUE(app.confirm);
    EXPECT_EQ(*app.confirm, PendingConfirm(DeleteMeeting{gone.dir}));
    f.runner.run(1);
    f.runner.click_id("confirm-yes");
    EXPECT_FALSE(app.confirm);
    EXPECT_FALSE(fs::exists(gone.dir));
    EXPECT_FALSE(app.meeting_page.meeting) << "the open meeting closes too";
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "Meeting deleted.");
    // The list has already dropped the deleted meeting, without a reload by the test.
    EXPECT_EQ(app.meetings.size(), 1u);
}

// A meeting being recorded is neither offered for deletion nor deleted when it became busy while
// the dialog was open.
TEST(ConfirmTest, ABusyMeetingIsNotDeleted) {
    AppFixture f;
    App& app = f.start();
    // The meeting is written after the start and no reload follows, so the busy state has to come
    // from its files and not from the list in memory.
    auto recorded = f.add_meeting("Live", "2025-03-05T14:00:00Z");
    recorded.meta.status = model::MeetingStatus::Recording;
    ASSERT_TRUE(meeting::save(recorded));
    const std::string busy = "This meeting is busy. Delete it when the recording or the processing is over.";

    request_delete_meeting(app, recorded.dir);
    EXPECT_FALSE(app.confirm);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, busy);

    app.toasts.clear();
    // Stands for a yes given after the meeting became busy. The check on asking is not enough,
    // since a recording can begin while the dialog is open, so carry_out checks again before it
    // deletes.
    carry_out(app, DeleteMeeting{recorded.dir});
    EXPECT_TRUE(fs::exists(recorded.dir / "meeting.json"));
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, busy);
    EXPECT_TRUE(app.toasts.back().error);
}

TEST(ConfirmTest, DeletingProjectsClearsTheFilingProjectOnlyForItself) {
    AppFixture f;
    App& app = f.start();
    auto filing = project::create("Filing");
    auto other = project::create("Other");
    ASSERT_TRUE(filing && other);
    // Set in memory only. The load further down can therefore tell whether deleting the filing
    // project leaves the right value in the settings file.
    app.config.active_project = filing->id;

    // Filtering the list by the project about to be deleted: the filter must go with it, or the
    // list would be narrowed to a project that no longer exists.
    app.meeting_list.project_filter = other->id;
    carry_out(app, DeleteProject{other->id});
    EXPECT_EQ(app.config.active_project, filing->id);
    EXPECT_FALSE(app.meeting_list.project_filter);
    EXPECT_EQ(app.toasts.back().text, "Project deleted.");

    carry_out(app, DeleteProject{filing->id});
    EXPECT_TRUE(app.config.active_project.empty());
    // Read back from the file, because an id cleared only in memory would return at the next
    // start.
    auto saved = config::load();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->active_project.empty()) << "the settings were saved";
    EXPECT_TRUE(app.projects.empty());

    // A project that no longer reads is skipped without a message.
    app.toasts.clear();
    carry_out(app, DeleteProject{"no-such-project"});
    EXPECT_TRUE(app.toasts.empty());
}

TEST(ConfirmTest, RemovingTheAudioOfAMeetingWithoutTranscriptKeepsIt) {
    AppFixture f;
    App& app = f.start();
    auto m = f.add_meeting("Untranscribed", "2025-03-05T14:00:00Z");
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before the removal is tried.
        std::ofstream(m.dir / "mic.wav") << "RIFF";
    }
    // Without a transcript the audio is the only record of what was said, so the removal is
    // refused with an error toast even though it was confirmed.
    carry_out(app, RemoveAudio{m.dir});
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_TRUE(app.toasts.back().error);
    EXPECT_TRUE(fs::exists(m.dir / "mic.wav"));
}

// A written document may hold the user's own edits: "Delete this document" asks first, and only
// the confirmation removes the file and returns the page to the notes.
TEST(ConfirmTest, DeletingADocumentAsksFirst) {
    AppFixture f;
    const auto m = f.add_meeting("With minutes", "2025-03-05T14:00:00Z");
    // The document is written before the start, so that opening the meeting finds it and gives it
    // a tab.
    fs::create_directories(m.dir / "documents");
    std::ofstream(m.dir / "documents" / "minutes.md") << "# Minutes\n";
    App& app = f.start({.meeting = "latest"});
    f.runner.run(2);
    ASSERT_TRUE(app.meeting_page.meeting);
    ASSERT_EQ(app.meeting_page.meeting->documents.size(), 1u);
    f.runner.click_id("document-tab/0");
    EXPECT_EQ(app.meeting_page.meeting->selected_document, 0u);

    // Each step needs a frame of its own: the right click opens the menu, the next frame draws it
    // so that its entry can be clicked, and the last frame draws the question.
    const auto delete_from_menu = [&] {
        f.runner.right_click_id("document-tab/0");
        f.runner.run(1);
        f.runner.click_id("document-menu/8");
        f.runner.run(1);
    };
    delete_from_menu();
    ASSERT_TRUE(app.confirm);
    EXPECT_NE(f.runner.log().find("Delete this document?"), nullptr);
    // Cancelling leaves the file alone, and the menu has to be gone through again to ask a second
    // time.
    f.runner.click_id("confirm-cancel");
    EXPECT_TRUE(fs::exists(m.dir / "documents" / "minutes.md"));

    delete_from_menu();
    f.runner.click_id("confirm-yes");
    EXPECT_FALSE(fs::exists(m.dir / "documents" / "minutes.md"));
    // The meeting itself stays open; only its document and the selection that pointed to it are
    // gone.
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_TRUE(app.meeting_page.meeting->documents.empty());
    EXPECT_FALSE(app.meeting_page.meeting->selected_document);
}

}  // namespace
}  // namespace sorvik::ui::app
