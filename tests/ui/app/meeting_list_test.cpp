// The meeting list panel on the headless runner: the header's buttons by filter, the filing
// setting from the project menu, the rows' project dots, and a search that narrows the list once
// the index job has read the meetings, then opens the clicked meeting at the typed text.
#include "ui/app/meeting_list.hpp"

#include <gtest/gtest.h>

#include "meeting/update.hpp"
#include "project/project.hpp"
#include "ui/support/app_fixture.hpp"

namespace sorvik::ui::app {
namespace {

using testing::AppFixture;

TEST(MeetingListPanel, HeaderAndDotsByFilter) {
    AppFixture f;
    auto launch = project::create("Launch");
    ASSERT_TRUE(launch);
    auto filed = f.add_meeting("Filed one", "2025-03-05T14:00:00Z");
    ASSERT_TRUE(meeting::update_project(filed, launch->id));
    auto orphan = f.add_meeting("Orphan", "2025-03-04T14:00:00Z");
    ASSERT_TRUE(meeting::update_project(orphan, std::string("gone-project")));
    App& app = f.start();
    f.runner.run(2);
    const auto& log = f.runner.log();
    EXPECT_NE(log.find("All meetings"), nullptr);
    EXPECT_NE(log.find_id("import-recording"), nullptr);
    EXPECT_EQ(log.find_id("project-settings"), nullptr);
    EXPECT_NE(log.find_id("row-dot/" + filed.meta.id), nullptr);
    EXPECT_EQ(log.find_id("row-dot/" + orphan.meta.id), nullptr) << "its project is no longer there";

    app.meeting_list.project_filter = launch->id;
    f.runner.run(2);
    EXPECT_NE(f.runner.log().find_id("project-settings"), nullptr);
    EXPECT_EQ(f.runner.log().find_id("row-dot/" + filed.meta.id), nullptr) << "the header shows the colour";
    EXPECT_EQ(f.runner.log().find("Orphan"), nullptr);

    f.runner.click_id("project-settings");
    f.runner.run(1);
    f.runner.click_id("file-here");
    EXPECT_EQ(app.config.active_project, launch->id);
    EXPECT_EQ(config::load()->active_project, launch->id);
    f.runner.run(2);
    EXPECT_EQ(f.runner.log().find_id("file-here"), nullptr) << "the menu closed";
    f.runner.click_id("project-settings");
    f.runner.run(1);
    f.runner.click_id("file-here");
    EXPECT_TRUE(app.config.active_project.empty());
}

TEST(MeetingListPanel, ASearchNarrowsTheListAndOpensTheFindAtTheTypedText) {
    AppFixture f;
    const auto weekly = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    const auto planning = f.add_meeting("Planning", "2025-03-04T14:00:00Z");
    sorvik::testing::write_file(weekly.dir / "notes.md", "We chose the Zeppelin vendor.");
    App& app = f.start();
    f.runner.run(2);
    EXPECT_FALSE(app.meeting_list.search_job) << "no search, no index";
    app.meeting_list.search_text = "  ";
    f.runner.run(1);
    EXPECT_FALSE(app.meeting_list.search_job) << "blanks are no search";
    EXPECT_NE(f.runner.log().find("Planning"), nullptr);

    f.runner.click_id("search");
    f.runner.type("zeppelin ");
    // Until the index job reports, the list finds nothing: wait for the hit, not for the miss.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return f.runner.log().find("Planning") == nullptr &&
               f.runner.log().find_id("meeting-row/" + weekly.meta.id) != nullptr;
    }));
    bool snippet = false;
    for (const auto& item : f.runner.log().items()) snippet |= item.text.find("We chose the Zeppelin vendor.") != std::string::npos;
    EXPECT_TRUE(snippet) << "the notes' text around the hit";

    f.runner.click("Weekly sync");
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->folder(), weekly.dir);
    EXPECT_TRUE(app.meeting_page.meeting->find.open);
    EXPECT_EQ(app.meeting_page.meeting->find.text, "zeppelin");
    (void)planning;
}


// The row's context menu: a right click opens it, and its choices reach the window after the
// frame (Rename opens the meeting with its title field; Delete only asks).
TEST(MeetingListPanel, TheRowsContextMenuActsAfterTheFrame) {
    AppFixture f;
    auto m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    App& app = f.start();
    f.runner.run(2);
    f.runner.right_click_id("meeting-row-click/" + m.meta.id);
    f.runner.run(1);
    const auto& log = f.runner.log();
    ASSERT_NE(log.find_id("rename"), nullptr) << log.dump();
    EXPECT_FALSE(log.find_id("notes")->enabled) << "nothing to write notes from";
    EXPECT_EQ(log.find_id("remove-audio"), nullptr);
    f.runner.click_id("rename");
    f.runner.run(1);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->id(), m.meta.id);
    f.runner.run(2);
    EXPECT_NE(f.runner.log().find_id("title-field"), nullptr) << "the title opens for editing";
    EXPECT_FALSE(app.meeting_page.rename_requested);
    f.runner.right_click_id("meeting-row-click/" + m.meta.id);
    f.runner.run(1);
    f.runner.click_id("delete");
    ASSERT_TRUE(app.confirm);
    EXPECT_TRUE(std::holds_alternative<DeleteMeeting>(*app.confirm));
    EXPECT_TRUE(std::filesystem::exists(m.dir));
}

}  // namespace
}  // namespace sorvik::ui::app
