// The notes toolbar's controls per tab and state, the export format menus, the chapter pieces
// and the error banner's line; then the toolbar drawn over a meeting folder: copying, the
// document editor's save (and a failed save keeping the text), a format picked in a menu.
#include "ui/meetings/notes_toolbar.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/chapter_menu.hpp"
#include "ui/meetings/chapters.hpp"
#include "ui/meetings/export_menus.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {
namespace {

using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;
using C = ToolbarControl;
using export_::ExportFormat;

// Keeps just the control ids, in the order returned, so a table row checks both which controls
// appear and their sequence.
std::vector<C> controls(const ToolbarFacts& f) {
    std::vector<C> out;
    for (const ToolbarEntry& e : toolbar_controls(f)) out.push_back(e.control);
    return out;
}

TEST(NotesToolbarTest, ControlsPerTabAndState) {
    struct Case {
        std::string why;
        ToolbarFacts facts;
        std::vector<C> expected;
    };
    const ToolbarFacts transcript{.tab = 1, .has_analysis = true, .chapters = 2, .has_transcript = true, .lines = 40};
    // Each copy below changes a single field of its base, so a row that differs from the base's
    // row does so because of that field.
    ToolbarFacts with_undo = transcript;
    with_undo.undo_label = "line deleted";
    ToolbarFacts wide = transcript;
    wide.wide = true;
    ToolbarFacts no_chapters = transcript;
    no_chapters.chapters = 0;
    ToolbarFacts no_transcript = transcript;
    no_transcript.has_transcript = false;
    const ToolbarFacts notes{.tab = 0, .has_analysis = true};
    const ToolbarFacts documents_only{.tab = 0, .documents = 1};
    // Not const, because busy is set on it near the end. The table copies the facts before that,
    // so its rows do not see the change.
    ToolbarFacts document{.tab = 0, .has_analysis = true, .documents = 1, .selected = "minutes",
                          .configured_format = true};
    ToolbarFacts removed_format = document;
    removed_format.configured_format = false;
    ToolbarFacts editing = document;
    editing.editing = true;
    const std::vector<Case> cases = {
        {"transcript, narrow", transcript, {C::ChaptersMenu, C::ExportTranscript, C::CopyTranscript, C::FindReplace, C::Find}},
        {"with undo", with_undo, {C::ChaptersMenu, C::ExportTranscript, C::CopyTranscript, C::FindReplace, C::Undo, C::Find}},
        {"wide", wide, {C::ChaptersToggle, C::ExportTranscript, C::CopyTranscript, C::FindReplace, C::Find}},
        {"no chapters", no_chapters, {C::ExportTranscript, C::CopyTranscript, C::FindReplace, C::Find}},
        {"no transcript: nothing, not even chapters", no_transcript, {}},
        {"nothing on other tabs", {.tab = 2, .has_analysis = true, .has_transcript = true}, {}},
        {"notes", notes, {C::CopyNotes, C::Language}},
        {"no notes and no documents", {.tab = 0}, {}},
        {"documents but no notes", documents_only, {C::CopyNotes}},
        {"a document", document, {C::DeleteDocument, C::WriteAgain, C::EditDocument, C::ExportDocument, C::CopyDocument}},
        {"a removed format", removed_format, {C::DeleteDocument, C::EditDocument, C::ExportDocument, C::CopyDocument}},
        {"editing", editing, {C::SaveDocument, C::CancelEdit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(controls(c.facts), c.expected);
    }

    // Positions follow the "with undo" row: 0 is the chapters menu, 4 is Undo, 5 is Find. The
    // counts come from the base facts, 2 chapters and 40 lines.
    const auto hints = toolbar_controls(with_undo);
    EXPECT_EQ(hints[0].hint, "2 chapters: jump to a topic");
    EXPECT_EQ(hints[4].hint, "Undo: line deleted (Ctrl+Z)");
    EXPECT_EQ(hints[5].hint, "Find in this meeting (Ctrl+F) · 40 lines");
    wide.show_chapters = true;
    EXPECT_TRUE(toolbar_controls(wide)[0].selected);
    // Entry 1 of the document row is WriteAgain. Being busy keeps it in the list but disabled,
    // while a removed format takes it out.
    document.busy = true;
    EXPECT_FALSE(toolbar_controls(document)[1].enabled) << "Write it again waits while busy";

    // An empty choice reads Original with the second argument's language in brackets; a chosen
    // language shows its own name and ignores the second argument.
    EXPECT_EQ(language_button_label("", "ru"), "\uE4A2  Original (Русский)");
    EXPECT_EQ(language_button_label("ja", "en"), "\uE4A2  日本語");
}

TEST(ExportMenusTest, PdfOnlyWithABrowser) {
    const auto formats = [](export_::ExportTarget::Kind kind, bool browser) {
        std::vector<ExportFormat> out;
        for (const ExportFormatEntry& e : export_menu_formats(kind, browser)) out.push_back(e.format);
        return out;
    };
    using F = ExportFormat;
    using K = export_::ExportTarget::Kind;
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments. The two document lists differ by Pdf alone; the rest keep their order.
    EXPECT_EQ(formats(K::Document, true), (std::vector{F::Word, F::Pdf, F::Markdown, F::Text, F::Html}));
    EXPECT_EQ(formats(K::Document, false), (std::vector{F::Word, F::Markdown, F::Text, F::Html}));
    EXPECT_EQ(formats(K::Transcript, true),
              (std::vector{F::Word, F::Pdf, F::Text, F::Markdown, F::Srt, F::WebVtt, F::Html, F::Json}));
    EXPECT_EQ(formats(K::Transcript, false).size(), 7u);
}

// Two chapters start at 60, which tests a tie: the later one in the list, index 2, becomes the
// current one.
TEST(ChapterMenuTest, CurrentChapterAndTheBannersFirstLine) {
    const std::vector<model::Chapter> chapters = {{0, "Intro", ""}, {60, "Plan", ""}, {60, "Plan again", ""},
                                                  {120, "Wrap", ""}};
    struct Case {
        double position;
        std::optional<std::size_t> current;
    };
    // A chapter becomes current slightly before its start: 59.6 is 0.4 early and already gives the
    // chapter at 60, while 59.4 is 0.6 early and still gives chapter 0. At -1 even the chapter at
    // 0 is too far ahead, and past the last start the last chapter stays current.
    const std::vector<Case> cases = {{-1, std::nullopt}, {0, 0}, {59.4, 0}, {59.6, 2}, {119.6, 3}, {500, 3}};
    for (const Case& c : cases) EXPECT_EQ(current_chapter(chapters, c.position), c.current) << c.position;
    const std::vector<model::Chapter> late = {{120, "A", ""}, {30, "B", ""}};
    EXPECT_EQ(current_chapter(late, 10), std::nullopt);

    // The line ends before the carriage return, so a Windows line break leaves no stray character.
    // Text that starts with a line break has an empty first line.
    EXPECT_EQ(util::first_line("the AI failed\r\nbecause"), "the AI failed");
    EXPECT_EQ(util::first_line("\nsecond"), "");
    EXPECT_EQ(util::first_line("one line"), "one line");
    const std::string long_error(5000, 'x');
    // Hover text is cut to 800 bytes, which is what size() counts; shorter text comes back
    // unchanged.
    EXPECT_EQ(error_hover(long_error).size(), 800u);
    EXPECT_EQ(error_hover(std::string(900, 'x') + "é").size(), 800u);
    EXPECT_EQ(error_hover("日本語"), "日本語");
}

// Draws the real toolbar over a meeting stored in a temporary folder. Tests change the members,
// run frames, click by id and read the requests; a document edit reaches the disk when a test runs
// the write job.
class ToolbarDrawn : public ::testing::Test {
protected:
    void SetUp() override {
        auto at = model::parse_datetime("2025-03-05T14:00:00Z");
        auto m = meeting::create_at(config::default_config(), "Weekly sync", model::Recorded{}, "", *at);
        ASSERT_TRUE(m) << m.error().full();
        model::Analysis notes;
        notes.summary = "We agreed on the **launch**.";
        // Notes and document must be on disk before load_meeting_view reads the folder, or view_
        // would start without them.
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
        std::filesystem::create_directories(m->dir / "documents");
        sorvik::testing::write_file(m->dir / "documents" / "minutes.md", "# Minutes\n\nAll **good**.\n");
        auto view = load_meeting_view(m->dir, {});
        ASSERT_TRUE(view);
        view_ = std::move(*view);
        runner_.on_frame([this](widgets::Gui& g) {
            // Each frame starts with empty requests, so a test must read what a click asked for
            // before it runs another frame.
            requests_ = {};
            widgets::central_panel(g, {}, [&] {
                // Built again each frame, so a change to tab_ or view_ shows on the next one.
                // Without a browser, PDF stays out of the export menu.
                ToolbarInput input{.tab = tab_, .view = view_, .notes = notes_, .show_chapters = show_chapters_,
                                   .browser_found = false};
                widgets::horizontal(g, [&] { notes_view_body(g, input, 0, requests_); });
            });
        });
    }
    // Declaration order matters: home_ is built from the path of dir_, and runner_ comes last
    // because its frame callback uses the members above it.
    TempDir dir_;
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    MeetingView view_;
    config::NotesConfig notes_;
    std::uint8_t tab_ = 0;
    bool show_chapters_ = false;
    PageRequests requests_;
    headless::FrameRunner runner_;
};

TEST_F(ToolbarDrawn, CopiesTheNotesAndEditsAndSavesADocument) {
    runner_.run(2);
    runner_.click_id("toolbar/7");  // Copy notes
    EXPECT_EQ(requests_.toast_text, "Copied.");
    ASSERT_TRUE(requests_.clipboard_text);
    // The stored summary has bold marks around "launch"; the copied text must have lost them.
    EXPECT_NE(requests_.clipboard_text->find("We agreed on the launch."), std::string::npos) << *requests_.clipboard_text;

    ASSERT_EQ(view_.documents.size(), 1u);
    // Selecting a document swaps the notes controls for the document's, and a frame must draw them
    // before the edit button can be clicked.
    view_.selected_document = 0;
    runner_.run(1);
    runner_.click_id("toolbar/11");  // Edit before sending
    ASSERT_TRUE(view_.document_draft);
    EXPECT_EQ(view_.document_draft->second, "# Minutes\n\nAll **good**.\n");
    view_.document_draft->second = "# Minutes\n\nSent.\n";
    runner_.run(1);
    runner_.click_id("toolbar/14");  // Save
    // The toolbar asks; the editor stays open with the text until the window has stored it.
    ASSERT_EQ(requests_.writes.size(), 1u);
    EXPECT_EQ(requests_.writes[0].done_text, "Saved.");
    EXPECT_TRUE(view_.document_draft);
    // Plays the window's part: running the queued job is what changes minutes.md.
    ASSERT_TRUE(jobs::write_meeting_job(requests_.writes[0]));
    EXPECT_EQ(sorvik::testing::read_file(view_.folder() / "documents" / "minutes.md"), "# Minutes\n\nSent.\n");
}

TEST_F(ToolbarDrawn, AFailedSaveKeepsTheTypedText) {
    view_.selected_document = 0;
    view_.document_draft = std::pair{std::string("minutes"), std::string("typed by hand")};
    // A folder where the file would go: the write fails.
    std::filesystem::remove(view_.folder() / "documents" / "minutes.md");
    // The inner folder keeps minutes.md from being an empty folder, which a plain remove could
    // clear. The old file had to go first, since a folder cannot be created over it.
    std::filesystem::create_directories(view_.folder() / "documents" / "minutes.md" / "x");
    runner_.run(2);
    runner_.click_id("toolbar/14");
    ASSERT_EQ(requests_.writes.size(), 1u);
    EXPECT_FALSE(jobs::write_meeting_job(requests_.writes[0]));
    ASSERT_TRUE(view_.document_draft);
    EXPECT_EQ(view_.document_draft->second, "typed by hand");
}

TEST_F(ToolbarDrawn, APickedFormatGoesIntoTheExportRequest) {
    // Given in memory, with no transcript file in the folder; tab 1 shows no controls without a
    // transcript.
    view_.transcript = model::Transcript{};
    view_.transcript->segments = {{.start = 1, .end = 2, .speaker = "ME", .text = "Hello."}};
    tab_ = 1;
    runner_.run(2);
    runner_.click_id("toolbar/2");  // Export transcript
    runner_.run(2);
    ASSERT_TRUE(runner_.log().find_id("export-format/transcript/srt"));
    EXPECT_FALSE(runner_.log().find_id("export-format/transcript/pdf")) << "no browser, no PDF";
    runner_.click_id("export-format/transcript/docx");
    ASSERT_TRUE(requests_.export_request);
    EXPECT_EQ(requests_.export_request->target, export_::ExportTarget::transcript());
    EXPECT_EQ(requests_.export_request->format, ExportFormat::Word);
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find_id("export-format/transcript/docx")) << "the menu closed";

    runner_.click_id("toolbar/6");  // Find
    EXPECT_TRUE(view_.find.open);
    EXPECT_TRUE(view_.find.focus_requested);
    EXPECT_FALSE(view_.find.replace_open);
}

}  // namespace
}  // namespace sorvik::ui::meetings
