// The menu choosing which AI writes this meeting's notes, on the headless runner.
#include "ui/meetings/header_actions.hpp"

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::meetings {
namespace {

TEST(ChooseAiMenuTest, ChoosingAnEntrySetsTheChoiceAndClosesTheMenu) {
    headless::FrameRunner runner{{.display = {800, 600}}};
    // The menu gets this string by reference and writes the choice straight into it, so the test
    // reads the result right after the click.
    std::string choice;
    bool enabled = true;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            choose_ai_menu(g, "\u25BE", {.id = "choose-ai"}, enabled, {0, 0, 0, 255}, "auto", choice);
        });
    });
    runner.run(2);
    runner.click_id("choose-ai");
    // The extra frame draws the menu that the click opened; its entries can be looked up after
    // that.
    runner.run(1);
    EXPECT_TRUE(runner.log().find_id("backend-default")->checked);
    runner.click_id("backend-gemini-cli");
    EXPECT_EQ(choice, "gemini-cli");
    runner.run(1);
    EXPECT_EQ(runner.log().find_id("backend-default"), nullptr);  // closed
    runner.click_id("choose-ai");
    runner.run(1);
    EXPECT_TRUE(runner.log().find_id("backend-gemini-cli")->checked);
    runner.click_id("backend-default");
    EXPECT_EQ(choice, "");

    choice = "no-such-ai";  // selects nothing
    runner.click_id("choose-ai");
    runner.run(1);
    // An id that matches no entry must not fall back to the default one.
    for (const widgets::Item* r : runner.log().all(widgets::Kind::Selectable)) EXPECT_FALSE(r->checked) << r->id;
    // The menu is still open here. This click, far from the button, dismisses it, so the last
    // check can't mistake a menu left open for one opened by the disabled button.
    runner.click_at({700, 500});
    runner.run(1);
    enabled = false;
    runner.run(1);
    EXPECT_FALSE(runner.log().find_id("choose-ai")->enabled);
    runner.click_id("choose-ai");
    runner.run(1);
    EXPECT_EQ(runner.log().find_id("backend-default"), nullptr);
}

}  // namespace
}  // namespace sorvik::ui::meetings
