// The open meeting follows its files: a change waits for 1.5 s after the load, the user's drafts
// hold it, a new document counts, and a folder that went closes the meeting.
#include <gtest/gtest.h>

#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "ui/meetings/view.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_writes.hpp"
#include "ui/support/app_fixture.hpp"
#include "util/json.hpp"

namespace sorvik::ui::app {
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
    ASSERT_TRUE(app.meeting_page.meeting);
    app.meeting_page.meeting->selected_document = 0;
    app.meeting_page.meeting->find.text = "budget";

    // A new document, found at once, is loaded only after 1.5 s.
    sorvik::testing::write_file(m.dir / "documents" / "actions.md", "# Actions");
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting_page.meeting->documents.size(), 1u);
    f.runner.advance(1600ms);
    // The user's drafts hold it.
    app.meeting_page.meeting->title_draft = "Renamed, not saved";
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting_page.meeting->documents.size(), 1u);
    app.meeting_page.meeting->title_draft = m.meta.title;
    reload_open_meeting(app);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->documents.size(), 2u);
    EXPECT_EQ(app.meeting_page.meeting->find.text, "budget") << "the page's state comes along";

    // The selected document is deleted: none is selected after the reload.
    const auto selected = app.meeting_page.meeting->selected_document;
    ASSERT_TRUE(selected);
    const std::string name = app.meeting_page.meeting->documents.at(*selected).name;
    fs::remove(m.dir / "documents" / (name + ".md"));
    f.runner.advance(1600ms);
    reload_open_meeting(app);
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(name, "summary") << "the selection follows its name, not its place";
    EXPECT_EQ(app.meeting_page.meeting->documents.size(), 1u);
    EXPECT_FALSE(app.meeting_page.meeting->selected_document);

    // Unchanged: nothing new is loaded.
    const auto loaded = app.meeting_page.meeting->loaded_at;
    f.runner.advance(1600ms);
    reload_open_meeting(app);
    EXPECT_EQ(app.meeting_page.meeting->loaded_at, loaded);

    // The folder went: the meeting closes at the next run.
    fs::remove_all(m.dir);
    reload_open_meeting(app);
    EXPECT_FALSE(app.meeting_page.meeting);
}

// Another program renames the meeting, and the window ticks an action item just after: the page
// goes on following the files (the header shows the new title, and later changes too), the tick
// is kept, and opening the title field and leaving it writes nothing back over the newer title.
TEST(ReloadTest, AnEditFromTheWindowAfterAnOutsideChangeKeepsFollowingTheFiles) {
    AppFixture f;
    const auto m = f.add_meeting("Weekly", "2025-03-05T14:00:00Z");
    model::Analysis notes;
    notes.summary = "We met.";
    notes.action_items = {model::ActionItem{.task = "Send the deck"}};
    ASSERT_TRUE(util::write_json(meeting::analysis_path(m), notes));
    App& app = f.start({.meeting = "latest"});
    f.runner.run(2);
    ASSERT_TRUE(app.meeting_page.meeting && app.meeting_page.meeting->analysis);
    const auto stored = [&] { return meeting::load(m.dir).value().meta; };
    // Past the list's reread, then frames until the reread and the window's own writes are done.
    const auto settle = [&] {
        f.runner.advance(3500ms);
        ASSERT_TRUE(sorvik::testing::eventually([&] {
            f.runner.run(1);
            return !meeting_writes_pending(app) && !app.list_job;
        }));
        f.runner.run(2);
    };
    settle();

    auto outside = meeting::load(m.dir).value();
    ASSERT_TRUE(meeting::update_title(outside, "Budget review"));
    f.runner.click_id("ai/0/done");
    settle();
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->entry.meta.title, "Budget review");
    EXPECT_TRUE(f.runner.log().find("Budget review")) << "the header shows the newer title";
    EXPECT_EQ(stored().done_items.size(), 1u);

    f.runner.click_id("title-heading");
    f.runner.run(3);  // the field takes the focus
    ASSERT_TRUE(app.meeting_page.meeting->title_editing);
    EXPECT_EQ(app.meeting_page.meeting->title_draft, "Budget review") << "the field starts from the newer title";
    f.runner.press(widgets::Key::Enter);  // the field gives up the focus, nothing typed
    f.runner.run(2);
    EXPECT_FALSE(app.meeting_page.meeting->title_editing);
    EXPECT_EQ(stored().title, "Budget review");

    ASSERT_TRUE(meeting::update_title(outside, "Budget review, second round"));
    settle();
    EXPECT_EQ(app.meeting_page.meeting->entry.meta.title, "Budget review, second round");
    EXPECT_EQ(stored().done_items.size(), 1u);
}

// The window's drafts: only what the user changed is written, each on its own field of the
// record as stored; a draft left as it was never writes back the text it was made from.
TEST(ReloadTest, DraftsAreAppliedFieldByField) {
    meetings::MeetingView view;
    view.entry.meta.title = "Weekly";
    view.entry.meta.participants = {"Ana"};
    view.entry.meta.notes = "agenda";
    meetings::seed_drafts(view);
    EXPECT_FALSE(meetings::context_edits_changed(view));

    model::MeetingMeta on_disk;
    on_disk.title = "Renamed elsewhere";
    on_disk.participants = {"Ana", "Lee"};
    on_disk.notes = "agenda";
    // The store's update gave the view the newer record: that is no edit of the user's.
    view.entry.meta = on_disk;
    EXPECT_FALSE(meetings::context_edits_changed(view));

    view.notes_draft = "agenda, budget first";
    EXPECT_TRUE(meetings::context_edits_changed(view));
    const jobs::meeting_write::Details details = meetings::changed_details(view);
    EXPECT_FALSE(details.title) << "the title was not changed by the user";
    EXPECT_FALSE(details.participants);
    EXPECT_EQ(details.notes, "agenda, budget first");

    meetings::note_own_change(view);  // an action item ticked: the typed notes stay the user's
    EXPECT_TRUE(meetings::context_edits_changed(view));
    meetings::note_details_stored(view, details);
    EXPECT_FALSE(meetings::context_edits_changed(view)) << "what was written is the record's now";
    EXPECT_TRUE(view.own_change);
}

}  // namespace
}  // namespace sorvik::ui::app
