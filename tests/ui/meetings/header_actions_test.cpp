// The header's action row and the document format menus, as plain functions and on the headless
// runner.
#include "ui/meetings/header_actions.hpp"
#include "ui/meetings/write_up_menus.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::meetings {
namespace {

using export_::ExportFormat;
using export_::ExportTarget;

TEST(WriteNotes, RequestCarriesTheChosenAiOnly) {
    struct Case {
        std::optional<std::string> choice;
        std::optional<std::string> provider;
    };
    // No choice and an empty choice mean the same: the provider stays unset. A named AI is passed
    // on unchanged.
    const Case cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"gemini", "gemini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.value_or("(none)"));
        const RunRequest r = write_notes_request(c.choice);
        EXPECT_EQ(r.label, "Writing notes");
        EXPECT_EQ(r.options.provider, c.provider);
        // documents is left unset, which differs from a list of chosen formats; a run for notes
        // names none.
        EXPECT_FALSE(r.options.documents);
        EXPECT_TRUE(r.options.transcribe && r.options.analyze);
        EXPECT_FALSE(r.options.force || r.options.documents_only);
    }
}

TEST(WriteNotes, EnabledOnlyWithSomethingToWriteFromAndIdle) {
    struct Case {
        bool busy, recording, raw, audio, enabled;
    };
    // Either a raw transcript or audio is enough to write from, and having neither is not. A busy
    // meeting or a running recording rules it out whatever is on disk.
    const Case cases[] = {{false, false, true, false, true},  {false, false, false, true, true},
                          {false, false, false, false, false}, {true, false, true, true, false},
                          {false, true, false, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(can_write_up(c.busy, c.recording, c.raw, c.audio), c.enabled)
            << c.busy << c.recording << c.raw << c.audio;
}

TEST(WriteUp, RequestWritesExactlyTheChosenFormat) {
    const RunRequest r = write_up_request({.id = "minutes", .name = "Minutes"}, "claude-cli");
    EXPECT_EQ(r.label, "Writing “Minutes”");
    // The format is requested by its id, while the label shows its name. Two formats may share a
    // name, so the id has to decide.
    EXPECT_EQ(r.options.documents, std::vector<std::string>{"minutes"});
    EXPECT_EQ(r.options.provider, "claude-cli");
    // documents_only is set together with transcribe and analyze, unlike in the request for notes,
    // where it stays off.
    EXPECT_TRUE(r.options.transcribe && r.options.analyze && r.options.documents_only);
    EXPECT_FALSE(r.options.force);
}

// The header row over a meeting that has nothing on disk; the facts are handed in.
class ActionRow : public ::testing::Test {
protected:
    // The title is long on purpose: the layout tests need one that has to be cut in a narrow
    // window.
    void SetUp() override {
        view_.entry.dir = dir_.path() / "2025-03-05_1400";
        view_.entry.meta.title = "A rather long meeting title about the quarterly planning";
    }

    // Makes a new runner for the given width, so positions and sizes needed from an earlier
    // drawing must be saved before calling this again. What the user chose stays in view_.
    void draw(float width) {
        runner_ = std::make_unique<headless::FrameRunner>(headless::RunnerOptions{.display = {width, 600}});
        runner_->on_frame([this](widgets::Gui& g) {
            // Starts each frame without requests, so a click is reported once. The ones the tests
            // look at are copied below into members that outlast the frame.
            requests_ = {};
            widgets::central_panel(g, {}, [&] {
                // The input is built again in each frame, so a change to view_, label_ or enabled_
                // shows from the next frame on. An empty backend_choice is passed as no choice.
                HeaderActionsInput input{.view = view_,
                                         .start_renaming = renaming_,
                                         .write_notes_label = label_,
                                         .write_notes_enabled = enabled_,
                                         .actions_enabled = enabled_,
                                         .ai_choice = view_.backend_choice.empty()
                                                          ? std::nullopt
                                                          : std::optional<std::string>(view_.backend_choice),
                                         .formats = formats_,
                                         .export_facts = {.has_analysis = true},
                                         .more = {.actions_enabled = enabled_, .has_audio = true}};
                header_actions(g, input, theme::palette(false), requests_);
            });
            if (requests_.run_request) run_ = requests_.run_request;
            if (requests_.manage_formats) manage_ = true;
            if (requests_.format_from_example) example_ = true;
        });
        runner_->run(2);
    }

    widgets::Rect rect(std::string_view id) { return runner_->find_id(id).rect; }

    sorvik::testing::TempDir dir_;
    MeetingView view_;
    bool renaming_ = false;
    std::string label_ = "Write notes";
    bool enabled_ = true;
    // Two formats with the same name and different ids, to show that the menu tells them apart by
    // id.
    std::vector<config::NoteTemplate> formats_ = {{.id = "minutes", .name = "Minutes"},
                                                  {.id = "minutes-client", .name = "Minutes"}};
    PageRequests requests_;
    std::optional<RunRequest> run_;
    bool manage_ = false;
    bool example_ = false;
    // Declared last and so destroyed first: its frame callback holds this and uses the members
    // above.
    std::unique_ptr<headless::FrameRunner> runner_;
};

TEST_F(ActionRow, ControlsFromTheRightAndTheTitleTakesWhatIsLeft) {
    draw(1240);
    const char* order[] = {"title-heading", "header-notes", "header-ai", "header-new-document", "header-export",
                           "header-more"};
    // Each control must end before the next one begins; half a point is allowed for rounding.
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(rect(order[i - 1]).right(), rect(order[i]).x + 0.5f) << order[i - 1] << " before " << order[i];
    EXPECT_GE(rect("header-more").w, 30);
    EXPECT_GE(rect("header-ai").w, 24);
    EXPECT_GE(rect("header-notes").h, 30);
    EXPECT_EQ(runner_->find_id("header-notes").color, (widgets::Color{255, 255, 255, 255}));
    // Saved as numbers, because the next draw replaces the runner and its log.
    const float wide_more = rect("header-more").x;
    const float notes_width = rect("header-notes").w;
    EXPECT_EQ(runner_->find_id("title-heading").text, view_.entry.meta.title);

    // Narrow: the buttons keep their sizes, the title is cut to the room left.
    draw(620);
    EXPECT_FLOAT_EQ(rect("header-notes").w, notes_width);
    EXPECT_LT(rect("header-more").x, wide_more);
    EXPECT_LE(rect("header-more").right(), 620);
    // The heading reports the text as drawn, so a cut title shows up as a different string ending
    // in an ellipsis.
    const std::string shown = runner_->find_id("title-heading").text;
    EXPECT_NE(shown, view_.entry.meta.title);
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_LT(rect("title-heading").right(), rect("header-notes").x);
}

TEST(HeaderForm, TheTitleKeepsItsRoomBeforeTheButtonsKeepTheirCaptions) {
    struct Case {
        float room, title;
        HeaderForm form;
    };
    // Buttons 500 points wide with their captions, 300 with icons alone.
    const Case cases[] = {
        {1000, 400, HeaderForm::OneRow},      // room for a long title's 240 points and the captions
        {600, 90, HeaderForm::OneRow},        // a short title needs only its own width
        {700, 400, HeaderForm::IconButtons},  // the captions would leave it 192 points
        {500, 400, HeaderForm::TwoRows},      // even the icons would
        {500, 150, HeaderForm::IconButtons},  // a shorter title fits beside the icons
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_form(c.room, c.title, 500, 300), c.form) << c.room << " " << c.title;
}

TEST_F(ActionRow, NarrowRowShowsIconsThenPutsTheButtonsUnderTheTitle) {
    // At this width the captions give way first. The title stays on the buttons' row and keeps at
    // least 200 points.
    draw(620);
    EXPECT_EQ(runner_->find_id("header-new-document").text, "\uE236");
    EXPECT_EQ(runner_->find_id("header-export").text, "\uEAF0");
    EXPECT_GE(rect("title-heading").w, 200);
    EXPECT_EQ(rect("title-heading").y, rect("header-notes").y);

    // Here even the icons would leave the title too little room, so it gets a row of its own and
    // can be wider than before.
    draw(420);
    EXPECT_GE(rect("header-notes").y, rect("title-heading").bottom()) << "the buttons on a row of their own";
    EXPECT_GE(rect("title-heading").w, 300);
    EXPECT_LE(rect("header-more").right(), 420);
}

TEST_F(ActionRow, WriteNotesUsesTheAiChosenInItsDropDown) {
    label_ = "Rewrite notes";
    draw(1000);
    EXPECT_TRUE(runner_->log().find("\uE6A2  Rewrite notes"));
    runner_->click_id("header-notes");
    ASSERT_TRUE(run_);
    // Without a choice the request leaves the provider open.
    EXPECT_FALSE(run_->options.provider);
    // Emptied so that a run started by the menu itself would be noticed below.
    run_.reset();

    runner_->click_id("header-ai");
    runner_->run(1);
    EXPECT_TRUE(runner_->log().find("Which AI writes the notes this time"));
    runner_->click_id("backend-gemini");
    EXPECT_EQ(view_.backend_choice, "gemini");
    EXPECT_FALSE(run_) << "choosing the AI starts nothing";
    // The choice is in view_ at once, but the button's input still holds the old value until
    // another frame is drawn.
    runner_->run(1);
    runner_->click_id("header-notes");
    ASSERT_TRUE(run_);
    EXPECT_EQ(run_->options.provider, "gemini");
    // The run keeps its own label, even though the button says Rewrite notes.
    EXPECT_EQ(run_->label, "Writing notes");
}

TEST_F(ActionRow, GreyedOutRowStartsNothing) {
    // One flag feeds the notes button, the other actions and the entries under More, so the whole
    // row is dimmed together.
    enabled_ = false;
    draw(1000);
    for (const char* id : {"header-notes", "header-ai", "header-new-document"})
        EXPECT_FALSE(runner_->find_id(id).enabled) << id;
    runner_->click_id("header-notes");
    runner_->click_id("header-ai");
    runner_->click_id("header-new-document");
    // A menu would appear one frame after its click, so this frame is needed before checking that
    // none opened.
    runner_->run(1);
    EXPECT_FALSE(run_);
    EXPECT_FALSE(runner_->log().find_id("backend-gemini"));
    EXPECT_FALSE(runner_->log().find("Write this meeting up as…"));
    // More stays open; its delete is dimmed while the meeting is busy.
    runner_->click_id("header-more");
    runner_->run(1);
    EXPECT_FALSE(runner_->find_id("delete").enabled);
}

TEST_F(ActionRow, NewDocumentMenuWritesOneFormatOrLeadsToTheFormats) {
    // Set before drawing, to show that the AI chosen for the notes is used for documents too.
    view_.backend_choice = "codex-cli";
    draw(1000);
    runner_->click_id("header-new-document");
    runner_->run(1);
    EXPECT_TRUE(runner_->log().find("Write this meeting up as…"));
    // Two formats of one name: two entries, each writing its own format.
    EXPECT_EQ(runner_->find_id("write-up-minutes").text, "Minutes");
    // The second of the two equal names is clicked: the request must carry minutes-client,
    // although the label reads the same for both.
    runner_->click_id("write-up-minutes-client");
    ASSERT_TRUE(run_);
    EXPECT_EQ(run_->options.documents, std::vector<std::string>{"minutes-client"});
    EXPECT_EQ(run_->options.provider, "codex-cli");
    EXPECT_EQ(run_->label, "Writing “Minutes”");
    runner_->run(1);
    EXPECT_FALSE(runner_->log().find("Write this meeting up as…")) << "a choice closes the menu";

    runner_->click_id("header-new-document");
    runner_->run(1);
    runner_->click_id("write-up-from-example");
    EXPECT_TRUE(example_);
    // Choosing an entry closed the menu, so it is opened again for the next one.
    runner_->click_id("header-new-document");
    runner_->run(1);
    runner_->click_id("write-up-manage");
    EXPECT_TRUE(manage_);
}

TEST_F(ActionRow, WithoutFormatsTheMenuKeepsItsOtherEntries) {
    formats_.clear();
    draw(1000);
    runner_->click_id("header-new-document");
    runner_->run(1);
    const widgets::FrameLog& log = runner_->log();
    EXPECT_TRUE(log.find("Write this meeting up as…"));
    EXPECT_TRUE(log.find_id("write-up-from-example"));
    EXPECT_TRUE(log.find_id("write-up-manage"));
    // Counts the buttons inside the menu. The two found are the entries checked above, so no empty
    // format entry is left over.
    EXPECT_EQ(log.all(widgets::Kind::Button, "header-new-document-menu").size(), 2u) << log.dump();
}

TEST(ListMenus, DocumentChoiceAndExportEntriesNameTheMeetingsFolder) {
    // The Japanese name checks that the entry is drawn with the font for such characters and that
    // the name reaches the label intact.
    const std::vector<config::NoteTemplate> formats = {{.id = "brief", .name = "ブリーフ"}};
    const std::filesystem::path folder = "/data/2025-01-02_0900";
    std::optional<MeetingListAction> action;
    headless::FrameRunner runner;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // True just in the frame of the click. button_menu uses it to open and then keeps the
            // menu up by itself, as the entries are clicked in later frames.
            const bool open_now = widgets::button(g, "Open", {.id = "open"}).clicked;
            widgets::button_menu(g, "list-menu", open_now, [&] {
                document_choice_menu(g, formats, action, folder);
                export_menu_entry(g, action, folder, "Transcript — SRT", ExportTarget::transcript(), ExportFormat::Srt);
            });
        });
    });
    runner.run(2);
    runner.click_id("open");
    runner.run(1);
    EXPECT_EQ(runner.find_id("new-document-brief").font, "cjk") << runner.log().dump();
    runner.click_id("new-document-brief");
    ASSERT_TRUE(action);
    // This points into action, so it must not be used once the next choice has replaced the value.
    const auto* process = std::get_if<list_action::Process>(&*action);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->folder, folder);
    EXPECT_EQ(process->label, "Writing “ブリーフ”");
    EXPECT_EQ(process->options.documents, std::vector<std::string>{"brief"});
    // The list has no menu for choosing an AI, so the provider stays unset.
    EXPECT_FALSE(process->options.provider);
    EXPECT_TRUE(process->options.documents_only);

    // Lets a frame pass with the menu closed before the button is clicked again.
    runner.run(1);
    runner.click_id("open");
    runner.run(1);
    runner.click("Transcript — SRT");
    // action still held the Process from before; finding an Export here proves that the new choice
    // replaced it.
    const auto* exported = std::get_if<list_action::Export>(&*action);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->folder, folder);
    EXPECT_EQ(exported->what, ExportTarget::transcript());
    EXPECT_EQ(exported->format, ExportFormat::Srt);
}

}  // namespace
}  // namespace sorvik::ui::meetings
