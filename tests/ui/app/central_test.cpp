// The central area's routing (the 980-point rule, the Settings tab the pages and requests ask
// for), the meeting page inside the window, its requests in their steps, and the export through
// the save dialog.
#include "ui/app/central.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_list.hpp"
#include "ui/app/meeting_writes.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Every case passes 2 as the current Settings tab, so a 2 in the tab column means the routing left
// the tab alone, and any other number was chosen by a request or by the page itself.
TEST(CentralRoute, PagesWidthsAndTheSettingsTab) {
    struct Case {
        const char* name;
        Page page;
        float width;
        bool open;
        bool formats;
        bool updates;
        CentralLayout layout;
        Page routed;
        std::uint8_t tab;
        // Whether the formats request is still up after the routing. It stays up only in the
        // projects row, where no Settings tab is shown that could take it.
        bool formats_after;
    };
    // The first rows pin the boundary: 980 still gives two columns, 979.9 does not. An open
    // meeting decides the layout only below it, between MeetingOnly and ListOnly; at 1200 the
    // layout is TwoColumns even with nothing open.
    const Case cases[] = {
        {"exactly 980 is wide", Page::Meetings, 980, true, false, false, CentralLayout::TwoColumns, Page::Meetings, 2, false},
        {"wide without a meeting", Page::Meetings, 1200, false, false, false, CentralLayout::TwoColumns, Page::Meetings, 2,
         false},
        {"979.9 is one column", Page::Meetings, 979.9F, true, false, false, CentralLayout::MeetingOnly, Page::Meetings, 2,
         false},
        {"narrow list", Page::Meetings, 600, false, false, false, CentralLayout::ListOnly, Page::Meetings, 2, false},
        {"projects", Page::Projects, 1200, true, true, false, CentralLayout::Projects, Page::Projects, 2, true},
        {"settings keeps its tab", Page::Settings, 1200, false, false, false, CentralLayout::Settings, Page::Settings, 2,
         false},
        {"formats take Documents", Page::Settings, 1200, false, true, false, CentralLayout::Settings, Page::Settings, 4,
         false},
        {"updates win over formats", Page::Settings, 1200, false, true, true, CentralLayout::Settings, Page::Settings, 7,
         false},
        // The page rule runs last; the formats request is consumed all the same.
        {"AI with formats", Page::Ai, 1200, false, true, false, CentralLayout::Settings, Page::Settings, 3, false},
        {"setup with updates", Page::Setup, 1200, false, false, true, CentralLayout::Settings, Page::Settings, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page::Ai and Page::Setup never come back as themselves: both are routed to
        // Page::Settings with a tab of their own, 3 and 6. That tab beats the one a request would
        // take, so formats on the AI page end at 3 and not 4, and updates on the setup page at 6
        // and not 7.
        const CentralRoute r = central_route(c.page, c.width, c.open, c.formats, c.updates, 2);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.page, c.routed);
        EXPECT_EQ(r.settings_tab, c.tab);
        EXPECT_EQ(r.show_formats, c.formats_after);
    }
}

TEST(CentralArea, WideShowsTheListBesideTheMeetingAndTabsSwitch) {
    AppFixture f;  // 1240 wide: 1004 points right of the left panel
    App& app = f.start();
    f.runner.run(2);
    EXPECT_TRUE(f.runner.log().find("Select a meeting"));
    // The meeting is added after the start here, so the lists are reloaded by hand before it is
    // opened. The narrow test below adds its meeting first and needs no reload.
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    reload_lists(app);
    open_meeting(app, m.dir);
    f.runner.run(2);
    EXPECT_TRUE(f.runner.log().find_id("meeting-row/" + m.meta.id));
    EXPECT_TRUE(f.runner.log().find("\uE6A2  Write notes"));
    // The back button belongs to the one-column layout. With the list drawn beside the meeting
    // there is nothing to go back to.
    EXPECT_FALSE(f.runner.log().find_id("back-to-meetings"));
    f.runner.click_id("tab-transcript");
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Transcript);
    // The click has already changed the tab; one more frame is drawn so that the log shows the
    // page with the new tab.
    f.runner.run(1);
    EXPECT_TRUE(f.runner.log().find("\uE16E  Transcript"));
}

TEST(CentralArea, NarrowBackButtonClosesTheMeetingInThatFrame) {
    // The left panel takes 1240 - 1004 = 236 points, so a 1200 point window leaves 964 for the
    // central area, which is under 980.
    AppFixture f(testing::kSettledConfig, {.display = {1200, 800}});  // 964 points: one column
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    open_meeting(app, m.dir);
    f.runner.run(2);
    EXPECT_FALSE(f.runner.log().find_id("meeting-row/" + m.meta.id));
    // Shows that the meeting page really was drawn. Without this check, the missing list row above
    // could also come from an empty window.
    ASSERT_TRUE(f.runner.log().find_id("tab-notes"));
    f.runner.click_id("back-to-meetings");
    // The meeting is gone as soon as the click returns. The list takes its place in the next
    // frame, which is why one is run before the row is looked for.
    EXPECT_FALSE(app.meeting_page.meeting);
    f.runner.run(1);
    EXPECT_TRUE(f.runner.log().find_id("meeting-row/" + m.meta.id));
}

TEST(MeetingPageRequests, ManageFormatsEndsTheFrameAndDropsTheRest) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    open_meeting(app, m.dir);
    meetings::PageRequests r;
    r.manage_formats = true;
    // The answer false ends the page's steps for this frame, because the window has moved to
    // another page. The requests further down answer true, and the steps go on.
    EXPECT_FALSE(apply_page_step(app, meetings::PageStep::Header, r));
    EXPECT_EQ(app.page, Page::Settings);
    // The request moves the window to Settings at once, but the tab is picked when the next frame
    // is routed: the formats request becomes tab 4 and is used up, as in the table of
    // CentralRoute.
    f.runner.run(1);
    EXPECT_EQ(app.settings.tab, 4);
    EXPECT_FALSE(app.settings.open_formats);

    // Two requests raised in the same step are both carried out: the tab changes, and the question
    // is put in app.confirm with the meeting's directory. Nothing is transcribed before the user
    // answers.
    meetings::PageRequests header;
    header.details_tab_request = true;
    header.confirm_transcribe_again = true;
    EXPECT_TRUE(apply_page_step(app, meetings::PageStep::Header, header));
    EXPECT_EQ(app.meeting_page.tab, MeetingTab::Details);
    EXPECT_EQ(app.confirm, PendingConfirm{TranscribeAgain{m.dir}});
    // app.confirm holds one question at a time, so the delete request takes the place of the
    // transcribe question that is still waiting there.
    meetings::PageRequests tabs;
    tabs.confirm_delete = true;
    EXPECT_TRUE(apply_page_step(app, meetings::PageStep::Tabs, tabs));
    EXPECT_EQ(app.confirm, PendingConfirm{DeleteMeeting{m.dir}});

    // The error is set only on the open meeting in memory. Its text names one provider, and the
    // fix request must end on the AI page with exactly that provider in point_out_providers.
    app.meeting_page.meeting->entry.meta.error = "Codex CLI (ChatGPT subscription): please log in";
    meetings::PageRequests fix;
    fix.fix_ai_connection = true;
    EXPECT_TRUE(apply_page_step(app, meetings::PageStep::Progress, fix));
    EXPECT_EQ(app.page, Page::Ai);
    EXPECT_EQ(app.point_out_providers, std::vector<llm::ProviderKind>{llm::ProviderKind::CodexCli});
}

TEST(MeetingPageRequests, HeaderDeleteOfARecordingMeetingIsRefusedAndAChosenChapterIsShown) {
    AppFixture f;
    auto m = f.add_meeting("Live", "2025-03-05T14:00:00Z");
    m.meta.status = model::MeetingStatus::Recording;
    // The status has to be on disk before the start, since the page is opened from the meeting's
    // directory and not from this local entry.
    ASSERT_TRUE(meeting::save(m));
    App& app = f.start();
    open_meeting(app, m.dir);
    meetings::PageRequests tabs;
    tabs.confirm_delete = true;
    // A refused delete still answers true, so the frame goes on. No question is left waiting, and
    // the toast tells the user why.
    EXPECT_TRUE(apply_page_step(app, meetings::PageStep::Tabs, tabs));
    EXPECT_FALSE(app.confirm);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "This meeting is busy. Delete it when the recording or the processing is over.");

    // A chapter chosen in a chapter list: the transcript scrolls to it from its first frame on.
    app.meeting_page.meeting->pending_chapter_frames = 3;
    // The count of frames starts at 3, as if an earlier scroll were under way. Choosing a chapter
    // sets the new target and puts the count back to 0, so the new scroll gets its full run.
    meetings::PageRequests chapters;
    chapters.chosen_chapter = 2;
    EXPECT_TRUE(apply_page_step(app, meetings::PageStep::Chapters, chapters));
    EXPECT_EQ(app.meeting_page.meeting->pending_chapter, 2u);
    EXPECT_EQ(app.meeting_page.meeting->pending_chapter_frames, 0);
}

TEST(MeetingPageRequests, DismissClearsTheStoredError) {
    AppFixture f;
    auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    m.meta.error = "disk full";
    ASSERT_TRUE(meeting::save(m));
    App& app = f.start();
    open_meeting(app, m.dir);
    f.runner.run(2);
    ASSERT_TRUE(f.runner.log().find("disk full"));
    EXPECT_FALSE(f.runner.log().find_id("banner-fix"));  // no login problem
    f.runner.click_id("banner-dismiss");
    // Stored off the window thread; the page reads the meeting again once it is.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        // The frame inside the wait gives the window its turn to take up the finished write and
        // read the meeting again.
        f.runner.run(1);
        return !meeting_writes_pending(app);
    }));
    // Loading from disk proves that the error was removed from the stored meeting, and not just
    // hidden on the page.
    auto stored = meeting::load(m.dir);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->meta.error);
    f.runner.run(1);
    EXPECT_FALSE(f.runner.log().find("disk full"));
}

TEST(ExportWithDialog, ScriptedAnswerWritesTheFileAndCancelShowsNothing) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    // The notes go straight into the meeting's analysis file. Finding this summary in the exported
    // file later shows that the export used the stored analysis.
    model::Analysis notes;
    notes.summary = "The budget was approved.";
    ASSERT_TRUE(util::write_json(meeting::analysis_path(m), notes));
    App& app = f.start();
    // The request can be checked without opening a dialog. Its single filter follows the chosen
    // format, and the suggested file name joins the meeting's title with the extension.
    const auto request = export_dialog_request(m, export_::ExportTarget::transcript(), export_::ExportFormat::Srt,
                                               app.config.notes);
    ASSERT_EQ(request.filters.size(), 1U);
    EXPECT_EQ(request.filters[0].name, "Subtitles (.srt)");
    EXPECT_EQ(request.filters[0].patterns, std::vector<std::string>{"*.srt"});
    EXPECT_TRUE(request.file_name.ends_with(".srt")) << request.file_name;
    EXPECT_NE(request.file_name.find("Weekly sync"), std::string::npos) << request.file_name;

    // Cancelled: no file, no toast.
    export_with_dialog(app, m, export_::ExportTarget::notes(), export_::ExportFormat::Markdown);
    // No answer has been scripted yet, so the fake dialog acts as cancelled. The job still
    // delivers a result, and the frame that follows takes it up without a toast.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.job_messages.front().has_result(); }));
    f.runner.run(1);
    EXPECT_TRUE(app.toasts.empty());

    const std::filesystem::path target = f.home() / "out" / "notes.md";
    std::filesystem::create_directories(target.parent_path());
    // The answer has to be in place before the export asks for it. The target's folder is created
    // above, so the export only has to write the file.
    f.fakes.dialogs->answer({target});
    export_with_dialog(app, m, export_::ExportTarget::notes(), export_::ExportFormat::Markdown);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.job_messages.front().has_result(); }));
    f.runner.run(1);
    const auto written = util::read_file(target);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("The budget was approved."), std::string::npos) << *written;
    // Exactly one toast after two exports: the cancelled one added none. The text gives just the
    // file name, so out/notes.md is reported as "Saved notes.md".
    ASSERT_EQ(app.toasts.size(), 1U);
    EXPECT_EQ(app.toasts.front().text, "Saved notes.md");
    const auto asked = f.fakes.dialogs->requests();
    // The fake records cancelled dialogs too, so the second export is at index 1.
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_TRUE(asked[1].starts_with("save: ")) << asked[1];
}

// The meeting list's Export entries go through the same save dialog as the header's.
TEST(ExportWithDialog, TheListsExportAsksForTheFileAndWritesIt) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    model::Analysis notes;
    notes.summary = "The budget was approved.";
    ASSERT_TRUE(util::write_json(meeting::analysis_path(m), notes));
    App& app = f.start();
    const std::filesystem::path target = f.home() / "out" / "notes.md";
    std::filesystem::create_directories(target.parent_path());
    f.fakes.dialogs->answer({target});
    // The action names the meeting by its directory alone, yet the dialog request checked below
    // contains the title, so the meeting's data is looked up from that directory.
    apply_list_action(app, meetings::list_action::Export{m.dir, export_::ExportTarget::notes(),
                                                         export_::ExportFormat::Markdown});
    // The job is queued within the call itself, before any frame has run, so front() below is this
    // export.
    ASSERT_EQ(app.job_messages.size(), 1U);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.job_messages.front().has_result(); }));
    f.runner.run(1);
    const auto written = util::read_file(target);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("The budget was approved."), std::string::npos) << *written;
    ASSERT_EQ(app.toasts.size(), 1U);
    EXPECT_EQ(app.toasts.front().text, "Saved notes.md");
    const auto asked = f.fakes.dialogs->requests();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_NE(asked[0].find("Weekly sync"), std::string::npos) << asked[0];
}

TEST(ExampleDocument, TheDialogAndTheFormatItMakes) {
    const platform::OpenFileRequest r = example_document_request();
    EXPECT_EQ(r.title, "Choose a document you sent before (minutes, report, email…)");
    ASSERT_EQ(r.filters.size(), 2U);
    EXPECT_EQ(r.filters[0].name, "Documents");
    EXPECT_EQ(r.filters[0].patterns.front(), "*.docx");
    // The count pins the list of document types: adding or removing one means changing this number
    // as well. The second filter, "*", lets the user choose a file of any type.
    EXPECT_EQ(r.filters[0].patterns.size(), 13U);
    EXPECT_EQ(r.filters[1].patterns, std::vector<std::string>{"*"});

    AppFixture f;
    const auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    open_meeting(app, m.dir);
    // A cancelled dialog does nothing.
    pick_example_document(app);
    // Even a cancelled dialog completes the job. The result is then taken by a direct call,
    // without drawing a frame.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.meeting_page.example_job->has_result(); }));
    take_example_document(app);
    EXPECT_TRUE(app.toasts.empty());
    // An unreadable document: the long toast, no new format.
    const std::size_t formats = app.config.notes.templates.size();
    // No file of this name is ever created, so the dialog succeeds and the failure comes from
    // reading the document.
    f.fakes.dialogs->answer({f.home() / "missing.docx"});
    pick_example_document(app);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.meeting_page.example_job->has_result(); }));
    take_example_document(app);
    // One toast in all, so the cancelled attempt before left none. The number of formats is
    // compared with the one noted before the attempt, since a failed read must not leave a
    // half-made format behind.
    ASSERT_EQ(app.toasts.size(), 1U);
    EXPECT_TRUE(app.toasts.front().error);
    EXPECT_TRUE(app.toasts.front().text.starts_with("Could not read the document: ")) << app.toasts.front().text;
    EXPECT_EQ(app.config.notes.templates.size(), formats);
}

}  // namespace
}  // namespace sorvik::ui::app
