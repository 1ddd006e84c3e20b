// Editing the transcript in place: the passage header's time, the copied line, the correction box
// (double-click, Enter saves, Shift+Enter breaks the line, Escape cancels) and the line menu, drawn
// by the real tab with its queued edits applied after each frame as the page does.
#include "ui/meetings/line_editing.hpp"

#include <gtest/gtest.h>

#include "meeting_fixture.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/edit_apply.hpp"
#include "ui/meetings/transcript_tab.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {


TEST(LineEditing, TimesAndCopiedLines) {
    // Hours are always shown here and may take three digits: 3723 s is 1 h 2 min 3 s, and 360000 s
    // is 100 h. Fractions are cut, so 307.9 gives 5 min 7 s, and a negative time becomes zero.
    for (const auto& [seconds, shown] : std::vector<std::pair<double, std::string>>{
             {-3, "00:00:00"}, {307.9, "00:05:07"}, {3723, "01:02:03"}, {360000, "100:00:00"}})
        EXPECT_EQ(passage_time(seconds), shown) << seconds;
    // The copied line shows hours only from one hour on: 307 s gives "[05:07]", while 3725 s below
    // gives "[01:02:05]". The text is copied as stored, so its own leading blank follows the one
    // after the colon.
    EXPECT_EQ(copy_line_text(line(1, "L1", 307, 310, " As stored "), "Room speaker 1"), "[05:07] Room speaker 1:  As stored ");
    EXPECT_EQ(copy_line_text(line(1, "R1", 3725, 3726, "x"), "A").substr(0, 10), "[01:02:05]");
    // Cut, not rounded: 59.9 s stays in the first minute.
    EXPECT_EQ(copy_line_text(line(1, "R1", 59.9, 61, "x"), "A").substr(0, 7), "[00:59]");
}

// Edits are applied in the order they are queued, so when both actions fall into one frame the
// save has to stand ahead of the cancel that closes the box.
TEST(LineEditing, SaveComesBeforeCancelInOneFrame) {
    std::vector<TranscriptEdit> edits;
    // The state still holds "x"; the text to save comes from the separate argument, and only the
    // ids are taken from the state.
    editor_edits({.ids = {4, 5}, .text = "x"}, "typed", false, false, {.save = true, .cancel = true}, edits);
    ASSERT_EQ(edits.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<SaveCorrection>(edits[0]));
    EXPECT_EQ(std::get<SaveCorrection>(edits[0]).text, "typed");
    EXPECT_EQ(std::get<SaveCorrection>(edits[0]).ids, (LineIds{4, 5}));
    EXPECT_TRUE(std::holds_alternative<CancelCorrecting>(edits[1]));
}

// Runs the loop of the meeting page in small: each frame draws the tab, then applies the edits it
// queued to the same view and its folder. What an edit changes is therefore visible in the next
// frame, and tests often run one before they look at the log.
class LineEditor : public MeetingFolderTest {
protected:
    void SetUp() override {
        make_meeting(model::MeetingStatus::Analyzed, {line(1, "R1", 0, 4, "Hello there."),
                                                      line(2, "R1", 4, 8, " How are you? "), line(3, "ME", 8, 12, "Fine.")});
        load_view();
        ASSERT_TRUE(view_->transcript);
        runner_.on_frame([this](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                requests_ = {};
                // Has to be set after the reset and before the tab is drawn, since the tab reads
                // it from the requests.
                requests_.busy = busy_;
                transcript_tab(g, *view_, {}, theme::palette(false), requests_);
                for (TranscriptEdit& e : requests_.edits) {
                    // Copied before the edit is moved into the call below, as the tests look at
                    // `queued_` afterwards.
                    queued_.push_back(e);
                    if (auto outcome = apply_transcript_edit(*view_, std::move(e), false, {})) toasts_.push_back(outcome->text);
                }
                if (requests_.clipboard_text) clipboard_ = *requests_.clipboard_text;
                if (requests_.play_request) play_ = requests_.play_request;
            });
        });
        runner_.run(2);
    }
    std::string stored(std::size_t i) const {
        auto t = meeting::load_transcript(view_->entry);
        return t && i < t->segments.size() ? t->segments[i].text : "";
    }
    // Gives the place in the last drawn frame; after an edit has moved lines it has to be asked
    // for again.
    widgets::Vec2 line_at(std::string_view text) { return runner_.find(text).rect.centre(); }

    headless::FrameRunner runner_;
    PageRequests requests_;
    bool busy_ = false;
    std::vector<TranscriptEdit> queued_;
    std::vector<std::string> toasts_;
    std::string clipboard_;
    std::optional<PlayRequest> play_;
};

TEST_F(LineEditor, DoubleClickOpensTheWholePassageEnterSavesAndUndoRestores) {
    // Kept with its outer blanks: the box shows the line trimmed, yet undo has to bring back the
    // exact stored text.
    const std::string before = stored(1);
    const widgets::Vec2 at = line_at("Hello there.");
    // Two clicks at one spot with no time advanced between them count as a double-click.
    runner_.click_at(at);
    runner_.click_at(at);
    ASSERT_TRUE(view_->line_edit) << runner_.log().dump();
    EXPECT_EQ(view_->line_edit->ids, (LineIds{1, 2}));
    EXPECT_EQ(view_->line_edit->text, "Hello there.\nHow are you?") << "trimmed, one line each";
    runner_.run(2);
    EXPECT_TRUE(runner_.log().find_id("line-editor-save"));
    EXPECT_TRUE(runner_.log().find("One sentence per line · Enter saves · Shift+Enter new line · Esc cancels"));

    view_->line_edit->text = "Hello there.\nHow are you doing?";
    runner_.press(widgets::Key::Enter, {.shift = true});
    EXPECT_TRUE(view_->line_edit) << "Shift+Enter only breaks the line";
    // Set again because Shift+Enter has put a break into the text, and an additional line would no
    // longer match the two ids.
    view_->line_edit->text = "Hello there.\nHow are you doing?";
    runner_.press(widgets::Key::Enter);
    EXPECT_FALSE(view_->line_edit);
    EXPECT_EQ(stored(1), "How are you doing?");
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0], "Saved: line corrected. Undo with Ctrl+Z.");

    ASSERT_TRUE(apply_transcript_edit(*view_, Undo{}, false, {}));
    EXPECT_EQ(stored(1), before);
}

TEST_F(LineEditor, EscapeCancelsAndChangesNothing) {
    // False is no failure here: opening the box gives no outcome to show as a toast, while the
    // undo in the test above does give one.
    ASSERT_FALSE(apply_transcript_edit(*view_, StartCorrecting{{3}, "Fine."}, false, {}));
    runner_.run(2);
    ASSERT_TRUE(view_->line_edit);
    runner_.press(widgets::Key::Escape);
    runner_.run(1);
    EXPECT_FALSE(view_->line_edit);
    EXPECT_EQ(stored(2), "Fine.");
    // A cancelled correction leaves no undo step behind, so a later Ctrl+Z can't land on an edit
    // that never happened.
    EXPECT_TRUE(view_->undo.empty());
}

// The box wraps its lines at its width in any script: the caret never leaves it while a long
// line is typed, the rows go down, and what is saved holds no break the wrapping put in.
TEST_F(LineEditor, ALongLineWrapsInTheBoxAndIsSavedAsTyped) {
    ASSERT_FALSE(apply_transcript_edit(*view_, StartCorrecting{{3}, "Fine."}, false, {}));
    runner_.run(2);
    const std::vector<const widgets::Item*> fields = runner_.log().all(widgets::Kind::TextInput);
    ASSERT_EQ(fields.size(), 1u) << runner_.log().dump();
    const widgets::Rect field = fields.front()->rect;
    ASSERT_GT(field.w, 100.0f);
    // Mirrors what has been typed, without any wrapping, and is the reference for both the box's
    // text and the stored line.
    std::string typed = "Fine.";
    // Negative means not measured yet; the row is taken after the first piece, when the caret has
    // a place.
    float first_row = -1;
    float deepest = -1;
    // The pieces break in different ways: at spaces, between characters in Japanese text without
    // spaces, and inside a word that is longer than a row. A wrap rule that knows only spaces
    // would let the caret pass the right edge.
    for (const std::string_view piece : {" And then we kept on talking about the plan", " для следующего квартала,",
                                         " 次の四半期の計画について話し続けました。", " 다음 분기 계획에 대해",
                                         " and a word far too long for one row:",
                                         "Donaudampfschifffahrtsgesellschaftskapitänswitwenpensionsversicherung"}) {
        // Repeating each piece moves the point where a row ends to different places within it, and
        // every step is checked, not just the final text.
        for (int round = 0; round < 4; ++round) {
            runner_.type(piece);
            typed += piece;
            const auto caret = runner_.gui().text_caret();
            ASSERT_TRUE(caret) << "the box keeps the focus";
            if (first_row < 0) first_row = caret->y;
            EXPECT_LE(caret->x, field.right()) << "the caret ran off to the right after " << typed.size() << " bytes";
            EXPECT_GE(caret->x, field.x);
            ASSERT_TRUE(view_->line_edit);
            EXPECT_EQ(view_->line_edit->text, typed) << "the field gives back the text without its soft breaks";
            deepest = std::max(deepest, caret->y);
        }
    }
    EXPECT_GT(deepest, first_row) << "the rows went down";
    runner_.press(widgets::Key::Enter);
    ASSERT_FALSE(view_->line_edit);
    EXPECT_EQ(stored(2), typed);
}

TEST_F(LineEditor, UndoAndRedoStepThroughWhatWasTypedAndEscapeStillCancels) {
    ASSERT_FALSE(apply_transcript_edit(*view_, StartCorrecting{{3}, "Fine."}, false, {}));
    runner_.run(2);
    // Longer than a row, so that undo goes back across soft breaks.
    const std::string first(300, 'a');
    // Each `type()` call becomes one undo step: the first Ctrl+Z takes back " and more", the
    // second the blank and all 300 letters.
    runner_.type(" " + first);
    runner_.type(" and more");
    ASSERT_EQ(view_->line_edit->text, "Fine. " + first + " and more");
    runner_.press(widgets::Key::Z, {.ctrl = true});
    EXPECT_EQ(view_->line_edit->text, "Fine. " + first);
    runner_.press(widgets::Key::Z, {.ctrl = true});
    EXPECT_EQ(view_->line_edit->text, "Fine.");
    runner_.press(widgets::Key::Y, {.ctrl = true});
    EXPECT_EQ(view_->line_edit->text, "Fine. " + first);
    runner_.type("!");
    EXPECT_EQ(view_->line_edit->text, "Fine. " + first + "!") << "typed at the caret the redo left";
    // This break is part of the text and shows up as "\n" in it, unlike the soft breaks that
    // wrapping adds to the long row above.
    runner_.press(widgets::Key::Enter, {.shift = true});
    runner_.type("Second line.");
    EXPECT_EQ(view_->line_edit->text, "Fine. " + first + "!\nSecond line.");
    // Undo and redo inside the box work on the draft alone, so Escape still leaves the stored line
    // as it was.
    runner_.press(widgets::Key::Escape);
    runner_.run(1);
    EXPECT_FALSE(view_->line_edit);
    EXPECT_EQ(stored(2), "Fine.");
}

TEST_F(LineEditor, TheLineMenuPlaysCopiesAndDeletesOneLine) {
    runner_.right_click_at(line_at(" How are you?"));
    runner_.run(1);  // the menu settles where it is shown
    runner_.click_id("line-play-sentence");
    EXPECT_EQ(play_, (PlayRequest{4, 8.3}));
    runner_.right_click_at(line_at(" How are you?"));
    runner_.run(1);  // the menu settles where it is shown
    runner_.click_id("line-copy");
    // The time is the line's start, 4 s, and R1 appears under its shown name. The stored blanks
    // are kept, which gives two after the colon and one at the end.
    EXPECT_EQ(clipboard_, "[00:04] Remote speaker 1:  How are you? ");
    runner_.right_click_at(line_at(" How are you?"));
    runner_.run(1);  // the menu settles where it is shown
    runner_.click_id("line-delete");
    ASSERT_EQ(view_->transcript->segments.size(), 2u);
    EXPECT_EQ(view_->transcript->segments[1].text, "Fine.");
    ASSERT_FALSE(queued_.empty());
    EXPECT_EQ(std::get<DeleteLines>(queued_.back()).ids, LineIds{2}) << "one line, not the passage";
}

TEST_F(LineEditor, WhileBusyTheCorrectionsAreInert) {
    busy_ = true;
    // `busy_` reaches the tab only when a frame is drawn, so the clicks must wait for this one.
    runner_.run(1);
    const widgets::Vec2 at = line_at("Fine.");
    runner_.click_at(at);
    runner_.click_at(at);
    EXPECT_FALSE(view_->line_edit) << "no editor while a job holds the meeting";
    runner_.right_click_at(at);
    // The menu still opens and lists the correction, but disabled.
    const widgets::Item* correct = runner_.log().find_id("line-correct");
    ASSERT_TRUE(correct) << runner_.log().dump();
    EXPECT_FALSE(correct->enabled);
    EXPECT_FALSE(runner_.log().find_id("passage-speaker-1")) << "the speaker is a plain label";
}

TEST(NamingDialog, SuggestionsComeOnceCutAtRemarksAndNarrowByTheTypedName) {
    const SpeakerList speakers{{"R1", "Remote speaker 1"}, {"R2", "Dana Weiss"}, {"ME", "Kim"}};
    // Sources are taken in the order given, and the first spelling of a name wins regardless of
    // case: "Dana Weiss" keeps out "dana weiss", and "Kim" keeps out "KIM". A remark in brackets,
    // ASCII or full-width, is cut off before names are compared, so "Lee Park (client)" and "Lee
    // Park" give one entry. Blank names and the placeholder "Remote speaker 1" are left out.
    const std::vector<std::string> names =
        naming_suggestions(speakers, {"dana weiss", "Lee Park (client)", "  ", "Mika\uFF08PM\uFF09"},
                           {"Lee Park", "Oskar"}, {"KIM", "Jo"});
    EXPECT_EQ(names, (std::vector<std::string>{"Dana Weiss", "Kim", "Lee Park", "Mika", "Oskar", "Jo"}));
    // The typed text is trimmed and found anywhere in the name, in any case.
    EXPECT_EQ(matching_suggestions(names, "  PARK "), std::vector<std::string>{"Lee Park"});
    EXPECT_EQ(matching_suggestions(names, "").size(), 6u);
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) many.push_back("Name " + std::to_string(i));
    // The list stops at 12 of the 20 names. "name 1" below matches Name 1 and Name 10 to 19, and
    // the order of the list is kept.
    EXPECT_EQ(matching_suggestions(many, "").size(), 12u);
    EXPECT_EQ(matching_suggestions(many, "name 1").front(), "Name 1");
    EXPECT_EQ(line_count_text(1), "1 line");
    EXPECT_EQ(line_count_text(7), "7 lines");
}

TEST(NamingDialog, AModalWithTheCountSuggestionsAndASaveThatNeedsAName) {
    headless::FrameRunner runner;
    MeetingView view;
    // Not focused: the test types by setting the name, which a focused field would keep as it has it.
    view.naming = NamingState{.ids = {1, 2, 3, 4, 5, 6, 7}, .track = 1};
    PageRequests requests;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // Emptied in each frame, so the checks after a click see the requests of the last
            // frame drawn, and edits from earlier clicks don't add up.
            requests = {};
            naming_dialog(g, view, {"Dana Weiss", "Lee Park"}, theme::palette(false), requests);
        });
    });
    runner.run(2);
    const widgets::Item* dialog = runner.log().find_id("who-said-this-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->kind, widgets::Kind::Dialog);
    EXPECT_GE(dialog->rect.w, 400.0f);
    // The field, and with it the dialog's right border, fits inside the dialog.
    const widgets::Item* field = runner.log().find_id("who-said-this-name");
    ASSERT_TRUE(field);
    EXPECT_LE(field->rect.right(), dialog->rect.right());
    EXPECT_TRUE(runner.log().find("7 lines"));
    EXPECT_TRUE(runner.log().find_id("who-suggestion-Lee Park"));
    EXPECT_FALSE(runner.log().find_id("who-said-this-save")->enabled);
    view.naming->name = "   ";
    runner.run(1);
    EXPECT_FALSE(runner.log().find_id("who-said-this-save")->enabled) << "blanks are no name";
    view.naming->name = "dana";
    runner.run(1);
    EXPECT_FALSE(runner.log().find_id("who-suggestion-Lee Park"));
    // Picking a suggestion only fills in the name; nothing is queued until Save is clicked.
    runner.click_id("who-suggestion-Dana Weiss");
    EXPECT_EQ(view.naming->name, "Dana Weiss");
    runner.click_id("who-said-this-save");
    ASSERT_EQ(requests.edits.size(), 1u);
    const auto* named = std::get_if<NameNewSpeaker>(&requests.edits[0]);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "Dana Weiss");
    EXPECT_EQ(named->ids.size(), 7u);
    // The dialog is still there after the save because this test applies no edits and
    // `view.naming` stays set. Cancel is reported as a separate flag, not as an edit.
    runner.click_id("who-said-this-cancel");
    EXPECT_TRUE(requests.who_said_this_close);
}

}  // namespace
}  // namespace sorvik::ui::meetings
