/*
 * Checks how one open promise becomes a line of details and a clickable row, and how a project
 * becomes the text fields of its editing form. The row is drawn on a headless runner and reports a
 * click through an optional path, which the test's callback clears before drawing and reads
 * afterwards.
 */
#include "ui/projects/projects.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/theme/fonts.hpp"

namespace sorvik::ui::projects {
namespace {

using widgets::Kind;

// The time is fixed at 4 March, the "03/04" that ends every expected line.
OpenPromise promise(std::string task, std::optional<std::string> owner, std::optional<std::string> due) {
    return {.meeting_folder = "/data/meetings/m1", .meeting_title = "Kick-off", .task = std::move(task),
            .owner = std::move(owner), .due = std::move(due),
            .meeting_time = *model::parse_datetime("2025-03-04T10:00:00Z")};
}

TEST(OpenPromiseTest, TheDetailLine) {
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    const std::string calendar = theme::glyph(theme::icon::kCalendar);
    struct Case {
        std::optional<std::string> owner, due;
        std::string line;
    };
    // Owner and due text made of spaces count as absent, so no stray separator is left before the
    // date.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "03/04"},
        {"   ", " ", "03/04"},
        {"Dana", std::nullopt, "Dana · 03/04"},
        {"Dana", "Friday", "Dana · " + calendar + " Friday · 03/04"},
        {std::nullopt, "2025-03-10", calendar + " 2025-03-10 · 03/04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(promise_detail_line(promise("Send the deck", c.owner, c.due)), c.line);
    }
}

TEST(OpenPromiseTest, TheRowOpensItsMeetingAndUsesTheTasksScript) {
    headless::FrameRunner runner;
    const OpenPromise korean = promise("발표 자료 보내기", "Dana", std::nullopt);
    // The request of each frame, as the list would carry it out after drawing.
    std::optional<std::filesystem::path> open_request, opened;
    runner.on_frame([&](widgets::Gui& g) {
        // Cleared in every frame, so an old click is not carried out again; opened keeps the last
        // one.
        open_request.reset();
        open_promise_row({korean, theme::palette(false).weak_text, open_request}, g);
        if (open_request) opened = open_request;
    });
    runner.run(2);
    const widgets::Item* task = runner.log().find(korean.task, Kind::Label);
    ASSERT_TRUE(task);
    // The font is chosen for each text by itself: a Korean task does not change the font of its
    // detail line.
    EXPECT_EQ(task->font, "hangul");
    const widgets::Item* detail = runner.log().find(promise_detail_line(korean), Kind::Label);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->font, "proportional");
    EXPECT_EQ(detail->color, theme::palette(false).weak_text);
    runner.hover(korean.task);
    EXPECT_NE(runner.log().find("From \u201CKick-off\u201D \u2014 click to open it", Kind::Tooltip), nullptr);
    runner.click(korean.task);
    EXPECT_EQ(opened, std::optional<std::filesystem::path>("/data/meetings/m1"));
}

TEST(ProjectFormTest, TheFormsTextFields) {
    model::Project p;
    p.participants = {"Dana", "Lee"};
    p.vocabulary = {"Sorvik", "OKR"};
    const ProjectForm form = edit_form(p);
    EXPECT_EQ(form.record, p);
    // Participants are joined by line breaks because one participant's line may contain commas.
    EXPECT_EQ(form.participants, "Dana\nLee");
    EXPECT_EQ(form.vocabulary, "Sorvik, OKR");
    EXPECT_FALSE(form.unsaved);
}

}  // namespace
}  // namespace sorvik::ui::projects
