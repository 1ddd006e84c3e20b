/*
 * Drives the project page, the projects overview and the open promises through an app window with
 * fakes, then checks both the window's state and what is read back from disk. Each test builds an
 * AppFixture, stores its records and only then starts the app. Actions go in either through
 * apply_project_page or as clicks on item ids, and the runner's frames draw the result into a log
 * that the tests search. Work done by jobs is awaited with eventually, which runs a frame per try.
 * An edited form stays apart from the stored project until Save.
 */
#include "ui/app/projects_page.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "project/project.hpp"
#include "ui/app/confirm.hpp"
#include "ui/support/app_fixture.hpp"
#include "util/json.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::eventually;
using testing::AppFixture;

// The project page is taller than a window: a display that shows all of it.
constexpr headless::RunnerOptions kTall{.display = {1240, 2400}};

// Builds on the default project, so a test sets only what it looks at. The single participant lets
// a test tell the stored list from the edited one, which also names Lee. A failed save is reported
// but does not stop the test.
model::Project saved_project(std::string id, std::string name) {
    model::Project p = project::default_project();
    p.id = std::move(id);
    p.name = std::move(name);
    p.participants = {"Dana"};
    EXPECT_TRUE(project::save(p));
    return p;
}

// The form of `id` open on the Projects page, with its name edited and not saved.
App& start_editing(AppFixture& f, const std::string& id) {
    // The project must be stored before this is called, because the result of load is dereferenced
    // below. The fields are set directly instead of typed, so the unsaved flag has to be set by
    // hand too.
    App& app = f.start();
    app.page = Page::Projects;
    app.projects_page.form = projects::edit_form(*project::load(id));
    app.projects_page.form->record.name = "Acme (edited)";
    // A blank line and a Windows line ending are put in on purpose: saving must turn this text
    // into exactly "Dana" and "Lee".
    app.projects_page.form->participants = "Dana\n  \nLee\r\n";
    app.projects_page.form->unsaved = true;
    f.runner.run(2);
    return app;
}

TEST(ProjectPageTest, SaveWritesTheFormAndAFailureKeepsItUnsaved) {
    AppFixture f{testing::kSettledConfig, kTall};
    saved_project("acme", "Acme");
    App& app = start_editing(f, "acme");
    apply_project_page(app, {.save = true});
    const auto stored = project::load("acme");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Acme (edited)");
    EXPECT_EQ(stored->participants, (std::vector<std::string>{"Dana", "Lee"}));
    EXPECT_FALSE(app.projects_page.form->unsaved);
    EXPECT_EQ(app.projects_page.form->participants, "Dana\n  \nLee\r\n");  // the field keeps its text
    // Stops the test here if there is no toast, since back() on an empty list is undefined.
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "Project saved.");
    EXPECT_FALSE(app.toasts.back().error);

    // The project's folder is a file now: the write fails, the form stays open and unsaved.
    fs::remove_all(project::project_dir("acme"));
    // The folder had to go first, as a file cannot be written over a directory.
    sorvik::testing::write_file(project::project_dir("acme"), "not a folder");
    app.projects_page.form->record.name = "Again";
    // The successful save cleared the flag. It is raised again so that the check below shows the
    // failed save leaving it up.
    app.projects_page.form->unsaved = true;
    apply_project_page(app, {.save = true});
    ASSERT_TRUE(app.projects_page.form);
    EXPECT_TRUE(app.projects_page.form->unsaved);
    EXPECT_TRUE(app.toasts.back().error);
}

TEST(ProjectPageTest, AddingFilesCopiesThemAndSavesNoUnsavedEdit) {
    AppFixture f{testing::kSettledConfig, kTall};
    saved_project("acme", "Acme");
    const fs::path brief = f.home() / "brief.txt";
    sorvik::testing::write_file(brief, "The brief");
    // The fake dialog gets its answer in advance, so adding files receives this path with nobody
    // to pick it.
    f.fakes.dialogs->answer({brief});
    App& app = start_editing(f, "acme");
    apply_project_page(app, {.add_files = true});
    // The copy runs as a job, and frames must keep running while it is awaited. An empty files_job
    // alone would also hold if no job had started, so the copied file is required as well.
    ASSERT_TRUE(eventually([&] {
        f.runner.run(1);
        return !app.projects_page.files_job && !project::context_files("acme").empty();
    }));
    EXPECT_EQ(project::context_files("acme").front().filename(), "brief.txt");
    // The record on disk is the one last saved; the edits wait for Save.
    EXPECT_EQ(project::load("acme")->name, "Acme");
    EXPECT_EQ(project::load("acme")->participants, std::vector<std::string>{"Dana"});
    EXPECT_TRUE(app.projects_page.form->unsaved);
    EXPECT_EQ(app.projects_page.form->record.name, "Acme (edited)");

    // Removing the shared file asks first; cancelling keeps it.
    f.runner.run(1);
    f.runner.click_id("shared-remove-brief.txt");
    ASSERT_TRUE(app.confirm);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find("“brief.txt” is deleted from the project's shared files."), nullptr);
    f.runner.click_id("confirm-cancel");
    f.runner.run(1);
    EXPECT_EQ(project::context_files("acme").size(), 1u);
    // Cancelling dropped the question along with the removal, so the second attempt starts again
    // from the remove button.
    f.runner.click_id("shared-remove-brief.txt");
    f.runner.run(1);
    f.runner.click_id("confirm-yes");
    EXPECT_TRUE(project::context_files("acme").empty());
}

TEST(ProjectPageTest, BackShowMeetingsAndFilingFromThePage) {
    AppFixture f{testing::kSettledConfig, kTall};
    saved_project("acme", "Acme");
    App& app = start_editing(f, "acme");
    f.runner.click_id("project-file-here");
    EXPECT_EQ(app.config.active_project, "acme");
    EXPECT_TRUE(app.projects_page.form->unsaved);  // the option acts at once, apart from Save
    f.runner.click_id("project-show-meetings");
    EXPECT_FALSE(app.projects_page.form);
    EXPECT_EQ(app.page, Page::Meetings);
    EXPECT_EQ(app.meeting_list.project_filter, std::optional<std::string>("acme"));
    EXPECT_EQ(project::load("acme")->name, "Acme");  // the edits were dropped

    // Showing the meetings closed the form and changed the page, so both are set up again before
    // Back is tried. Back closes the form but stays on Projects, where the overview takes its
    // place.
    app.page = Page::Projects;
    app.projects_page.form = projects::edit_form(*project::load("acme"));
    f.runner.run(2);
    f.runner.click_id("project-back");
    EXPECT_FALSE(app.projects_page.form);
    EXPECT_EQ(app.page, Page::Projects);
}

TEST(ProjectsOverviewTest, CreateOpensTheNewProjectAndACardIsArchivedOrDeletedOnlyWhenConfirmed) {
    AppFixture f{testing::kSettledConfig, kTall};
    saved_project("acme", "Acme");
    App& app = f.start();
    app.page = Page::Projects;
    f.runner.run(2);
    // The spaces around the name are trimmed on creation, and the input is emptied for the next
    // name.
    app.projects_page.new_name = "  Zeta Corp ";
    f.runner.click_id("create-project");
    ASSERT_TRUE(app.projects_page.form);
    EXPECT_EQ(app.projects_page.form->record.name, "Zeta Corp");
    EXPECT_TRUE(app.projects_page.new_name.empty());
    // The test does not know the new id, so it takes it from the opened form. Finding it on disk
    // shows that creating stores the project without a Save.
    EXPECT_TRUE(project::load(app.projects_page.form->record.id));

    // The cards are drawn only while no form is open.
    app.projects_page.form.reset();
    f.runner.run(2);
    f.runner.right_click_id("project-card-click/acme");
    f.runner.run(1);
    f.runner.click_id("card-menu-archive-acme");
    // Archiving takes effect on the menu click itself, while deletion below waits for an answer.
    EXPECT_TRUE(project::load("acme")->archived);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find_id("card-archived/acme"), nullptr);

    // The archived project still has its card and menu, so deletion is tried from there.
    f.runner.right_click_id("project-card-click/acme");
    f.runner.run(1);
    f.runner.click_id("card-menu-delete-acme");
    EXPECT_EQ(app.confirm, std::optional<PendingConfirm>(DeleteProject{"acme"}));
    f.runner.run(1);
    f.runner.click_id("confirm-cancel");
    EXPECT_TRUE(project::load("acme"));
    f.runner.right_click_id("project-card-click/acme");
    f.runner.run(1);
    f.runner.click_id("card-menu-delete-acme");
    f.runner.run(1);
    f.runner.click_id("confirm-yes");
    EXPECT_FALSE(project::load("acme"));
}

// ---- Open promises ----------------------------------------------------------------------------------

model::ActionItem action(std::string task) {
    model::ActionItem a;
    a.task = std::move(task);
    return a;
}

// Four items in two meetings make the counts: "Call Bo" was dropped later, which leaves 3 open and
// 1 done. Ticking "Send the deck" then makes it 2 done.
TEST(OpenPromisesTest, TheFilteredProjectsItemsAreListedTickedAndCounted) {
    AppFixture f{testing::kSettledConfig, kTall};
    saved_project("acme", "Acme");
    saved_project("zeta", "Zeta");
    // Files a meeting under "acme" and writes its analysis next to it. The returned entry carries
    // the folder, from which the test later reloads the meeting to see what a tick stored.
    const auto add = [&](const char* title, const char* when, std::vector<model::ActionItem> items,
                         std::vector<model::FollowUp> follow_ups = {}) {
        meeting::MeetingEntry m = f.add_meeting(title, when);
        m.meta.project = "acme";
        EXPECT_TRUE(meeting::save(m));
        model::Analysis a;
        a.title = title;
        a.action_items = std::move(items);
        a.follow_ups = std::move(follow_ups);
        EXPECT_TRUE(util::write_json(meeting::analysis_path(m), a));
        return m;
    };
    const meeting::MeetingEntry kickoff =
        add("Kick-off", "2025-03-04T10:00:00Z", {action("Send the deck"), action("Book the room"), action("Call Bo")});
    // The follow-up names the earlier item by its exact task text, which is what ties it to the
    // kick-off's "Call Bo".
    model::FollowUp dropped;
    dropped.item = "Call Bo";
    dropped.status = "dropped";
    add("Review", "2025-03-11T10:00:00Z", {action("Ship it")}, {dropped});

    App& app = f.start();
    app.meeting_list.project_filter = "acme";
    // The meeting page may show a meeting's notes too: only the section's rows count.
    const auto shown = [&](std::string_view text) {
        // The three task texts named here count only inside a promise row. Other texts, such as "1
        // done", also count as plain labels. The else belongs to the inner if, so a task text
        // found outside a row just moves the search on.
        for (const widgets::Item& item : f.runner.log().items())
            if (item.text == text && (item.scope.starts_with("promise/") || item.kind == widgets::Kind::Label))
                if (text != "Call Bo" && text != "Send the deck" && text != "Ship it") return true;
                else if (item.scope.starts_with("promise/")) return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] {
        f.runner.run(1);
        return shown("Open promises");
    }));
    // Newest meeting first; the item the later meeting dropped counts as done.
    EXPECT_TRUE(shown("Ship it"));
    EXPECT_TRUE(shown("Send the deck"));
    EXPECT_FALSE(shown("Call Bo"));
    // The open count: "Ship it", "Send the deck" and "Book the room".
    EXPECT_NE(f.runner.log().find("3", widgets::Kind::Label), nullptr);
    EXPECT_TRUE(shown("1 done"));

    // Ticking "Send the deck" (the second open item): stored in its meeting, gone from the list.
    f.runner.click_id("promise-done/1");
    EXPECT_EQ(meeting::load(kickoff.dir)->meta.done_items, std::vector<std::string>{"Send the deck"});
    f.runner.run(1);
    EXPECT_FALSE(shown("Send the deck"));
    EXPECT_TRUE(shown("2 done"));

    // Another project is computed at once and has nothing to show.
    app.meeting_list.project_filter = "zeta";
    // A missing heading could also mean that the result is not ready yet, so the wait asks for a
    // finished job whose result belongs to "zeta".
    ASSERT_TRUE(eventually([&] {
        f.runner.run(1);
        return !app.projects_page.promises.job && app.projects_page.promises.project_id == "zeta";
    }));
    EXPECT_FALSE(shown("Open promises"));
}

}  // namespace
}  // namespace sorvik::ui::app
