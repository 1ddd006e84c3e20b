#include "ui/meetings/page.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {
namespace {

using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

class MeetingPage : public ::testing::Test {
protected:
    void SetUp() override {
        auto at = model::parse_datetime("2025-03-05T14:00:00Z");
        ASSERT_TRUE(at);
        auto m = meeting::create_at(config::default_config(), "Weekly sync", model::Recorded{}, "", *at);
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        ASSERT_TRUE(meeting::save(*m));
        entry_ = *m;
    }

    // Draws the page for `frames` frames (and in every later frame the runner runs); the steps
    // handed over in the last one.
    std::vector<PageStep> draw(MeetingView& view, int frames, std::optional<PageStep> stop_at = std::nullopt,
                               std::optional<activity::ActivitySnapshot> activity = std::nullopt) {
        view_ = &view;
        stop_at_ = stop_at;
        activity_ = std::move(activity);
        runner_.on_frame([this](widgets::Gui& g) {
            steps_.clear();
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
                PageInput input{.view = *view_, .tab = tab_, .projects = projects_, .activity = activity_};
                meeting_page(g, input, [&](PageStep step, PageRequests& r) {
                    steps_.push_back(step);
                    last_ = r;
                    return step != stop_at_;
                });
            });
        });
        runner_.run(frames);
        return steps_;
    }

    TempDir dir_;
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    meeting::MeetingEntry entry_;
    std::uint8_t tab_ = 0;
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
    EXPECT_FALSE(runner_.log().find_id("tab-notes"));
}

TEST_F(MeetingPage, HeaderRequestsAndFacts) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw(*view, 2);
    EXPECT_FALSE(last_.busy);
    EXPECT_FALSE(last_.has_audio);
    EXPECT_TRUE(last_.wide);  // 1240 points
    runner_.click_id("header-notes");
    ASSERT_TRUE(last_.run_request);
    EXPECT_EQ(last_.run_request->label, "Writing notes");
    EXPECT_TRUE(last_.run_request->options.analyze);

    // The date item opens the editor with the date and time; Cancel closes it.
    runner_.click_id("header-date");
    ASSERT_TRUE(view->date_edit);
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
    EXPECT_FALSE(runner_.repaint().requests().empty());

    // An entry that ended with an error: no panel.
    running.finished = runner_.now();
    running.error = "no AI";
    draw(*view, 1, std::nullopt, running);
    EXPECT_FALSE(runner_.log().find_id("progress-panel"));
}

}  // namespace
}  // namespace sorvik::ui::meetings
