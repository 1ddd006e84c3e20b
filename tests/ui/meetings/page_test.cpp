/*
 * Drives the meeting page through a headless frame runner and checks the steps it hands over, the
 * requests it gathers and the widgets it lays out. The fixture saves one recorded meeting in a
 * temporary data folder; a test loads a view from it and installs the page with draw(). Afterwards
 * the test clicks by id or runs more frames, then reads the log. The frame callback reads the
 * fixture's fields anew in each frame, so a changed tab or chapter flag shows from the next frame
 * on.
 */
#include "ui/meetings/page.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/chapters.hpp"
#include "ui/theme/palette.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

class MeetingPage : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can rely on entry_
    // being saved. The fixed time is what the date editor's text is later compared with.
    void SetUp() override {
        auto at = model::parse_datetime("2025-03-05T14:00:00Z");
        ASSERT_TRUE(at);
        auto m = meeting::create_at(config::default_config(), "Weekly sync", model::Recorded{}, "", *at);
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        // The status is set after creation, so it must be saved: the tests load their view from
        // the folder, not from this entry.
        ASSERT_TRUE(meeting::save(*m));
        entry_ = *m;
    }

    // Draws the page for `frames` frames (and in every later frame the runner runs); the steps
    // handed over in the last one.
    std::vector<PageStep> draw(MeetingView& view, int frames, std::optional<PageStep> stop_at = std::nullopt,
                               std::optional<activity::ActivitySnapshot> activity = std::nullopt) {
        // Only the address is kept, so the view must outlive each frame run after this call, those
        // run by clicks included. Changes a test makes to its view therefore need no new draw().
        view_ = &view;
        stop_at_ = stop_at;
        activity_ = std::move(activity);
        runner_.on_frame([this](widgets::Gui& g) {
            // Without this, a draw over two frames would return the steps of both, one list after
            // the other.
            steps_.clear();
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
                PageInput input{.view = *view_, .tab = tab_, .projects = projects_, .activity = activity_,
                                .show_chapters = &show_chapters_};
                meeting_page(g, input, [&](PageStep step, PageRequests& r) {
                    steps_.push_back(step);
                    // Overwritten at each step, so after a frame this holds the requests as they
                    // stood at the last step reached.
                    last_ = r;
                    // An empty stop_at_ compares unequal to every step, so without a stop the page
                    // runs through to End.
                    return step != stop_at_;
                });
            });
        });
        runner_.run(frames);
        return steps_;
    }

    TempDir dir_;
    // Must stay below dir_, whose path it needs when it is built; it is also destroyed first,
    // while the folder still exists.
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    meeting::MeetingEntry entry_;
    std::uint8_t tab_ = 0;
    bool show_chapters_ = true;
    std::vector<model::Project> projects_;
    PageRequests last_;
    MeetingView* view_ = nullptr;
    std::optional<PageStep> stop_at_;
    std::optional<activity::ActivitySnapshot> activity_;
    std::vector<PageStep> steps_;
    headless::FrameRunner runner_;
};

TEST_F(MeetingPage, StepsInFrameOrderAndAStopDropsTheRest) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    using enum PageStep;
    EXPECT_EQ(draw(*view, 2), (std::vector<PageStep>{Header, Progress, Tabs, Chapters, End}));
    // With a stored error the banner's step comes between the header and the progress panel.
    view->entry.meta.error = "disk full";
    EXPECT_EQ(draw(*view, 1), (std::vector<PageStep>{Header, Banner, Progress, Tabs, Chapters, End}));
    EXPECT_EQ(draw(*view, 1, Header), std::vector<PageStep>{Header});
    // The tabs are missing from the log as well: a stop ends the drawing itself, not just the
    // calls to the callback.
    EXPECT_FALSE(runner_.log().find_id("tab-notes"));
}

TEST_F(MeetingPage, HeaderRequestsAndFacts) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    // Something to write the notes from.
    ASSERT_TRUE(util::write_atomic(meeting::raw_transcript_path(entry_), "{}"));
    draw(*view, 2);
    EXPECT_FALSE(last_.busy);
    EXPECT_FALSE(last_.has_audio);
    EXPECT_TRUE(last_.wide);  // 1240 points
    // The click runs frames by itself, which is why last_ can be read straight after it.
    runner_.click_id("header-notes");
    ASSERT_TRUE(last_.run_request);
    EXPECT_EQ(last_.run_request->label, "Writing notes");
    EXPECT_TRUE(last_.run_request->options.analyze);

    // The date item opens the editor with the date and time; Cancel closes it.
    runner_.click_id("header-date");
    ASSERT_TRUE(view->date_edit);
    // The first ten characters are the date; the time behind them is not compared.
    EXPECT_EQ(view->date_edit->text.substr(0, 10), "2025-03-05");
    runner_.run(1);
    EXPECT_TRUE(runner_.log().find("When did the meeting take place?"));
    runner_.click_id("meeting-date-cancel");
    EXPECT_FALSE(view->date_edit);
}

TEST_F(MeetingPage, RunningJobShowsTheProgressPanelAndBusyHeader) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    activity::ActivitySnapshot running;
    activity::ActivityStep notes;
    notes.name = "notes";
    notes.state = activity::StepState::Running;
    running.steps = {notes};
    draw(*view, 2, std::nullopt, running);
    EXPECT_TRUE(last_.busy);
    EXPECT_TRUE(runner_.log().find_id("progress-panel"));
    EXPECT_TRUE(runner_.log().find("Writing the notes"));
    EXPECT_FALSE(runner_.find_id("header-notes").enabled);
    // While a job runs the page asks for repaints itself, with no input needed.
    EXPECT_FALSE(runner_.repaint().requests().empty());

    // An entry that ended with an error: no panel.
    running.finished = runner_.now();
    running.error = "no AI";
    draw(*view, 1, std::nullopt, running);
    EXPECT_FALSE(runner_.log().find_id("progress-panel"));
}

TEST_F(MeetingPage, WithoutATranscriptOrAudioWriteNotesIsGreyedOut) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw(*view, 2);
    EXPECT_FALSE(runner_.find_id("header-notes").enabled);
    runner_.click_id("header-notes");
    // A click on the disabled button goes through the frames but leaves no request.
    EXPECT_FALSE(last_.run_request);
}

// A long transcript of alternating speakers (one passage per line) with chapters stored out of
// order.
MeetingView& with_chapters(MeetingView& view) {
    model::Transcript t;
    for (std::uint64_t i = 0; i < 60; ++i)
        t.segments.push_back({.id = i + 1, .start = i * 10.0, .end = i * 10.0 + 8, .speaker = i % 2 ? "R1" : "R2",
                              .text = "Line number " + std::to_string(i)});
    view.transcript = t;
    view.analysis = model::Analysis{};
    // Budget has index 1 here but would have index 2 in order of time, so a test can tell the two
    // orders apart.
    view.analysis->chapters = {{.start = 0, .title = "Opening"}, {.start = 500, .title = "Budget"},
                               {.start = 300, .title = "Hiring"}};
    return view;
}

TEST_F(MeetingPage, ChaptersPanelBesideTheTranscript) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    with_chapters(*view);
    tab_ = 1;
    draw(*view, 3);
    const widgets::Item* panel = runner_.log().find_id("chapters");
    ASSERT_TRUE(panel) << runner_.log().dump();
    const widgets::Item* body = runner_.log().find_id(fmt::format("meeting-body:{}:1", view->id()));
    ASSERT_TRUE(body);
    EXPECT_GE(panel->rect.x, body->rect.right() - 0.5f) << "the panel stands at the right of the transcript";
    EXPECT_NEAR(panel->rect.w, kChaptersWidth, 0.5f);
    EXPECT_TRUE(runner_.log().find("\uE2F2  Chapters"));

    runner_.click("Budget");
    EXPECT_EQ(last_.chosen_chapter, 1u) << "by its place in the analysis";

    // The notes tab has none; the header's button hides it from the next frame on.
    tab_ = 0;
    draw(*view, 1);
    EXPECT_FALSE(runner_.log().find_id("chapters"));
    tab_ = 1;
    draw(*view, 1);
    runner_.click_id("hide-chapters");
    // The page got a pointer to this flag, so the click changes the fixture's own value.
    EXPECT_FALSE(show_chapters_);
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find_id("chapters"));
}

TEST_F(MeetingPage, APendingChapterIsScrolledToOnSomeFramesThenForgotten) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    with_chapters(*view);
    tab_ = 1;
    show_chapters_ = false;
    draw(*view, 2);
    const std::string area = fmt::format("meeting-body:{}:1", view->id());
    // Off the view the heading is not laid out at all.
    const auto heading_in_view = [&] {
        // The body area has to be in the log, while the heading may be absent; it counts as in
        // view only when it fits from top to bottom.
        const widgets::Rect shown = runner_.find_id(area).rect;
        const widgets::Item* heading = runner_.log().find_id("chapter-heading-1");
        return heading && heading->rect.y >= shown.y && heading->rect.bottom() <= shown.bottom();
    };
    ASSERT_FALSE(heading_in_view()) << "the chapter at 500 s starts far down";
    set_pending_chapter(*view, 1);
    // The request lasts for exactly this many frames; the one more frame below is laid out without
    // it and must still show the heading.
    runner_.run(kChapterScrollFrames);
    EXPECT_FALSE(view->pending_chapter);
    runner_.run(1);
    EXPECT_TRUE(heading_in_view());
}

}  // namespace
}  // namespace sorvik::ui::meetings
