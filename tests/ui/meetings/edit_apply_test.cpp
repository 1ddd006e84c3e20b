// Transcript edits with undo on a real meeting folder: each kind of change is applied, undone
// (every snapshot file back as it was, a file the change created gone again) and redone; failed
// changes leave the undo list alone; a file that could not be copied is never deleted by undo.
#include "ui/meetings/edit_apply.hpp"

#include <gtest/gtest.h>

#include <map>

#include "meeting_fixture.hpp"
#include "support/testing.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

namespace fs = std::filesystem;
using Files = std::map<fs::path, std::optional<std::string>>;

// The tests work through view_, which holds the loaded transcript, the undo and redo lists and the
// open edit boxes. Comparing files() with texts() tells whether disk and view still agree.
class EditApply : public MeetingFolderTest {
protected:
    void SetUp() override {
        make_meeting(model::MeetingStatus::Analyzed,
                     {line(1, "R1", 0, 4, "We ship on Monday."), line(2, "R2", 4, 8, "Monday works for Dana."),
                      line(3, "R1", 8, 12, "Good."), line(4, "R2", 12, 16, "See you then.")});
        // The raw transcript and the notes exist as well, so that undo has more than one file to
        // put back.
        ASSERT_TRUE(util::write_atomic(meeting::raw_transcript_path(entry_),
                                       sorvik::testing::read_file(meeting::transcript_path(entry_))));
        ASSERT_TRUE(util::write_atomic(entry_.dir / "notes.md", "# Notes\n\nShip on Monday.\n"));
        // Comes last so that the view is loaded from the finished folder.
        load_view();
    }

    // Every file the snapshot covers, as it is now (absent ones as none).
    Files files() const {
        // A missing file maps to none and not to empty text, so a file left behind empty by undo
        // would count as a difference.
        Files out;
        for (const meeting::FileSnapshot& f : meeting::file_inventory(view_->entry)) out[f.path] = f.bytes;
        return out;
    }
    // The result is empty when there is nothing to tell the user, as when a box opens or the undo
    // list is empty. An outcome with long_toast set reports a refusal or an error.
    std::optional<EditOutcome> apply(TranscriptEdit edit, bool busy = false) {
        return apply_transcript_edit(*view_, std::move(edit), busy, {});
    }
    // The speaker is part of the text, so a change of speaker alone also shows in a comparison.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        if (view_->transcript)
            for (const model::Segment& s : view_->transcript->segments) out.push_back(s.speaker + ":" + s.text);
        return out;
    }

};

TEST_F(EditApply, EachChangeIsUndoneAndRedone) {
    struct Case {
        std::string name;
        TranscriptEdit edit;
        std::string message;
        std::string label;
    };
    const std::vector<Case> cases = {
        {"correct", SaveCorrection{{3}, "Very good."}, "Saved: line corrected. Undo with Ctrl+Z.", "line corrected"},
        {"delete one", DeleteLines{{4}}, "Saved: line deleted. Undo with Ctrl+Z.", "line deleted"},
        {"delete three", DeleteLines{{1, 2, 3}}, "Saved: 3 lines deleted. Undo with Ctrl+Z.", "3 lines deleted"},
        {"speaker", SetSpeaker{{3}, "R2"}, "Saved: speaker changed. Undo with Ctrl+Z.", "speaker changed"},
        {"name", NameNewSpeaker{{2}, "Dana", 1}, "Saved: speaker changed. Undo with Ctrl+Z.", "speaker changed"},
        {"merge", MergeSpeakers{"R2", "R1"}, "Remote speaker 2 and Remote speaker 1 are now one speaker (2 lines moved).",
         "speakers merged"},
        {"replace", ReplaceEverywhere{"monday", "Tuesday", false},
         "Replaced 2× — transcript 2, notes 0, documents 0.", "replace “monday”"},
        {"replace nothing", ReplaceEverywhere{"Friday", "x", false}, "“Friday” was not found.", "replace “Friday”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Files before = files();
        const auto lines_before = texts();
        auto done = apply(c.edit);
        ASSERT_TRUE(done);
        EXPECT_FALSE(done->long_toast) << done->text;
        EXPECT_EQ(done->text, c.message);
        // One edit makes one entry, however many lines or files it touches. Undo takes the newest
        // entry from the back.
        ASSERT_EQ(view_->undo.size(), 1u);
        EXPECT_EQ(view_->undo.back().label, c.label);
        const Files after = files();
        const auto lines_after = texts();
        // A replacement without a hit is exempt from the checks for a difference. It still leaves
        // an entry, and goes through undo and redo like the others.
        if (c.name != "replace nothing") {
            EXPECT_NE(after, before);
            EXPECT_NE(lines_after, lines_before) << "the view was reloaded";
        }

        auto undone = apply(Undo{});
        ASSERT_TRUE(undone);
        EXPECT_EQ(undone->text, "Undone: " + c.label);
        EXPECT_EQ(files(), before) << "every file back, a file the change made removed";
        EXPECT_EQ(texts(), lines_before);
        EXPECT_TRUE(view_->undo.empty());

        auto redone = apply(Redo{});
        ASSERT_TRUE(redone);
        EXPECT_EQ(redone->text, "Redone: " + c.label);
        // Redo has to give back the exact bytes of the first run, not just an equal transcript.
        EXPECT_EQ(files(), after);
        ASSERT_EQ(view_->undo.size(), 1u);
        // Back to the start for the next case.
        ASSERT_TRUE(apply(Undo{}));
        ASSERT_EQ(files(), before);
        // The last undo leaves an entry to redo. Both lists are emptied because the next case
        // expects exactly one entry after its edit.
        view_->undo.clear();
        view_->redo.clear();
    }
}

TEST_F(EditApply, FailedChangesKeepTheListAndCloseTheBox) {
    // Leaves one entry, so the checks below can tell a kept list from an emptied or a longer one.
    ASSERT_TRUE(apply(DeleteLines{{4}}));
    auto self = apply(MergeSpeakers{"R1", "R1"});
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->long_toast);
    EXPECT_NE(self->text.find("pick another speaker"), std::string::npos) << self->text;
    EXPECT_EQ(view_->undo.size(), 1u);

    EXPECT_FALSE(apply(StartCorrecting{{1}, "first"}));
    EXPECT_FALSE(apply(StartCorrecting{{2}, "Monday works"}));
    ASSERT_TRUE(view_->line_edit);
    EXPECT_EQ(view_->line_edit->ids, LineIds{2}) << "opening again replaces the lines and the text";
    EXPECT_EQ(view_->line_edit->text, "Monday works");
    EXPECT_TRUE(view_->line_edit_focus);
    auto empty = apply(SaveCorrection{{2}, "  "});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->long_toast);
    EXPECT_NE(empty->text.find("the line is empty"), std::string::npos) << empty->text;
    EXPECT_FALSE(view_->line_edit) << "a failed save closes the box too";
    EXPECT_EQ(texts()[1], "R2:Monday works for Dana.");
    EXPECT_EQ(view_->undo.size(), 1u);

    // Opening and closing the boxes writes nothing and keeps no entry.
    const Files before = files();
    // Asking for a name just fills naming in the view: the lines, the track and the wish for
    // focus. The speakers change later, with a NameNewSpeaker edit.
    EXPECT_FALSE(apply(AskNewSpeaker{{1, 3}, 2}));
    ASSERT_TRUE(view_->naming);
    EXPECT_TRUE(view_->naming->focus_requested);
    EXPECT_EQ(view_->naming->track, 2);
    EXPECT_FALSE(apply(CancelCorrecting{}));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(view_->undo.size(), 1u);
}

TEST_F(EditApply, TheListKeepsTheThirtyNewest) {
    // 31 edits write Take 0 to Take 30, one more than the list holds. The oldest entry, which led
    // back to the first wording, is dropped, so 30 undos end at Take 0.
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(apply(SaveCorrection{{1}, "Take " + std::to_string(i)}));
    ASSERT_EQ(view_->undo.size(), kUndoLimit);
    for (std::size_t i = 0; i < kUndoLimit; ++i) ASSERT_TRUE(apply(Undo{}));
    EXPECT_EQ(texts()[0], "R1:Take 0") << "the first change can no longer be undone";
    EXPECT_FALSE(apply(Undo{})) << "an empty list does nothing";
}

TEST_F(EditApply, UndoWaitsWhileAJobHoldsTheMeeting) {
    // Done while idle, so there is something to undo when the job is running.
    ASSERT_TRUE(apply(DeleteLines{{4}}));
    const Files after = files();
    auto refused = apply(Undo{}, /*busy=*/true);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->long_toast);
    EXPECT_EQ(refused->text, "Undo is not available while the meeting is being processed.");
    EXPECT_EQ(files(), after);
    EXPECT_EQ(view_->undo.size(), 1u) << "the change can still be undone once the job is done";
    // The same undo works once busy is false: the refusal neither used up nor damaged the entry,
    // and the fourth line returns.
    ASSERT_TRUE(apply(Undo{}));
    EXPECT_EQ(texts().size(), 4u);
    // New changes are held back in the same way as undo, since a running job may write the same
    // files.
    auto held = apply(DeleteLines{{1}}, /*busy=*/true);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->long_toast);
    EXPECT_EQ(texts().size(), 4u) << "no change while a job of the window holds the meeting";
}

TEST_F(EditApply, AFileThatCannotBeCopiedIsNeverDeleted) {
    // "analysis.json" is there but can't be read (a folder here; another program's lock elsewhere).
    fs::create_directories(view_->folder() / "analysis.json");
    const Files before = files();
    auto refused = apply(DeleteLines{{4}});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->long_toast);
    // The message names the file that blocks the change, so the user knows what to look at.
    EXPECT_NE(refused->text.find("analysis.json"), std::string::npos) << refused->text;
    EXPECT_EQ(files(), before) << "nothing changed";
    // Without a full copy there can be no entry: undoing it would take the unread file for one
    // that did not exist before.
    EXPECT_TRUE(view_->undo.empty());
    // Looks at the disk directly, as files() shows just what the inventory reports.
    EXPECT_TRUE(fs::is_directory(view_->folder() / "analysis.json"));
}

}  // namespace
}  // namespace sorvik::ui::meetings
