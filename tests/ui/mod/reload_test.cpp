// The open meeting follows its files: a change waits for 1.5 s after the load, the user's drafts
// hold it, a new document counts, and a folder that went closes the meeting.
#include <gtest/gtest.h>

#include "ui/mod/commands.hpp"
#include "ui/support/app_fixture.hpp"

namespace sorvik::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using meetings::ReloadDecision;
using testing::AppFixture;

TEST(ReloadTest, Decisions) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    struct Case {
        bool changed, folder, edits;
        std::chrono::milliseconds since_load;
        ReloadDecision expected;
    };
    const Case cases[] = {
        {false, true, false, 10s, ReloadDecision::Unchanged},
        {true, false, false, 0ms, ReloadDecision::Close},
        {false, false, true, 10s, ReloadDecision::Close},
        {true, true, false, 1500ms, ReloadDecision::Wait},
        {true, true, true, 200ms, ReloadDecision::Wait},
        {true, true, false, 1501ms, ReloadDecision::Reload},
        {true, true, true, 1501ms, ReloadDecision::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since_load.count());
        EXPECT_EQ(meetings::reload_decision(c.changed, c.folder, t0, t0 + c.since_load, c.edits), c.expected);
    }
}

TEST(ReloadTest, TheOpenMeetingFollowsItsFiles) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly", "2025-03-05T14:00:00Z");
    fs::create_directories(m.dir / "documents");
    sorvik::testing::write_file(m.dir / "documents" / "summary.md", "# Summary");
    App& app = f.start({.meeting = "latest"});
    f.runner.run(1);
    ASSERT_TRUE(app.meeting);
    app.meeting->selected_document = 0;
    app.meeting->find.text = "budget";

    // A new document, found at once, is loaded only after 1.5 s.
    sorvik::testing::write_file(m.dir / "documents" / "actions.md", "# Actions");
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting->documents.size(), 1u);
    f.runner.advance(1600ms);
    // The user's drafts hold it.
    app.meeting->title_draft = "Renamed, not saved";
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting->documents.size(), 1u);
    app.meeting->title_draft = m.meta.title;
    reload_open_meeting(app);
    ASSERT_TRUE(app.meeting);
    EXPECT_EQ(app.meeting->documents.size(), 2u);
    EXPECT_EQ(app.meeting->find.text, "budget") << "the page's state comes along";

    // The selected document is deleted: none is selected after the reload.
    const auto selected = app.meeting->selected_document;
    ASSERT_TRUE(selected);
    const std::string name = app.meeting->documents.at(*selected).name;
    fs::remove(m.dir / "documents" / (name + ".md"));
    f.runner.advance(1600ms);
    reload_open_meeting(app);
    ASSERT_TRUE(app.meeting);
    EXPECT_EQ(name, "summary") << "the selection follows its name, not its place";
    EXPECT_EQ(app.meeting->documents.size(), 1u);
    EXPECT_FALSE(app.meeting->selected_document);

    // Unchanged: nothing new is loaded.
    const auto loaded = app.meeting->loaded_at;
    f.runner.advance(1600ms);
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting->loaded_at, loaded);

    // The folder went: the meeting closes at the next run.
    fs::remove_all(m.dir);
    reload_open_meeting(app);
    EXPECT_FALSE(app.meeting);
}

}  // namespace
}  // namespace sorvik::ui
