/*
 * Checks the life of the short messages in the window's corner, from the list that holds them to
 * the drawn frames. The first tests work on a plain vector with given times: adding merges repeats
 * and limits the length, expiry removes by age, and toast_view turns one entry into colours, icon
 * and count. The last test sends messages through a running app and measures the layout.
 */
#include "ui/app/toasts.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using widgets::Kind;

// A fixed instant instead of a clock reading makes the ages below exact to the millisecond.
const Instant t0 = Instant{} + std::chrono::hours(10);

TEST(ToastsTest, ExpiryByKindAndAge) {
    struct Case {
        bool error;
        std::chrono::milliseconds age;
        bool stays;
    };
    // Plain messages live 5 s and errors 12 s, and the limit itself is already too old: 4900 ms
    // stays, 5000 ms goes.
    const Case cases[] = {
        {false, 4900ms, true}, {false, 5000ms, false}, {true, 11900ms, true},
        {true, 12000ms, false}, {false, -1000ms, true},  // dated after now: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age.count());
        std::vector<Toast> toasts{{"a", t0, c.error, 1}};
        expire_toasts(toasts, t0 + c.age);
        EXPECT_EQ(toasts.size(), c.stays ? 1u : 0u);
    }
}

// A message that keeps coming (a failing save on every keystroke) shows once, with its count and
// a fresh life at the bottom; the stack never grows past kMaxToasts.
TEST(ToastsTest, RepeatsAreCountedAndTheStackIsBounded) {
    std::vector<Toast> toasts;
    add_toast(toasts, "Could not save settings: disk full", true, t0);
    add_toast(toasts, "Saved notes.md", false, t0 + 1s);
    // The repeat is matched although another message came in between. Its entry moves to the end
    // with count 2 and the new time, so its life starts again.
    add_toast(toasts, "Could not save settings: disk full", true, t0 + 2s);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, "Saved notes.md");
    EXPECT_EQ(toasts[1].count, 2);
    EXPECT_EQ(toasts[1].created, t0 + 2s);
    add_toast(toasts, "Saved notes.md", true, t0 + 3s);  // an error with the same text is another message
    EXPECT_EQ(toasts.size(), 3u);
    // Twenty different messages push out the three older ones as well. What remains is the newest
    // kMaxToasts, ending with number 19.
    for (int i = 0; i < 20; ++i) add_toast(toasts, "message " + std::to_string(i), false, t0 + 4s);
    ASSERT_EQ(toasts.size(), kMaxToasts);
    EXPECT_EQ(toasts.back().text, "message 19");
    EXPECT_EQ(toasts.front().text, "message " + std::to_string(20 - kMaxToasts));
    EXPECT_EQ(toast_view(toasts[1], false).count, "");
}

// A count of 1 gives an empty text, as the test above shows; 3 gives the multiplication sign and
// the number.
TEST(ToastsTest, ViewColoursFollowKindAndAppearance) {
    const Toast plain{"done", t0, false, 1};
    const Toast error{"failed", t0, true, 3};
    const auto& light = theme::kLightPalette;
    const auto& dark = theme::kDarkPalette;
    EXPECT_EQ(toast_view(plain, false).border, light.border);
    EXPECT_EQ(toast_view(plain, false).icon_color, light.success);
    EXPECT_EQ(toast_view(plain, false).icon, "\uE184");
    EXPECT_EQ(toast_view(error, true).border, dark.danger);
    EXPECT_EQ(toast_view(error, true).icon, "\uE4E2");
    EXPECT_EQ(toast_view(error, true).fill, dark.card);
    EXPECT_EQ(toast_view(error, true).count, "\u00D73");
}

TEST(ToastsTest, StackedInTheCornerNewestNearestAndDismissedOneByOne) {
    AppFixture f;
    App& app = f.start();
    toast(app, "first");
    toast(app, "second");
    toast_error(app, "third");
    f.runner.run(2);
    const auto frames = f.runner.log().all(Kind::Frame, "toasts");
    ASSERT_EQ(frames.size(), 3u) << f.runner.log().dump();
    const widgets::Item* area = f.runner.log().find_id("toasts");
    ASSERT_NE(area, nullptr);
    // The stack keeps 18 points from the right and bottom edges, so its area ends at 1222 and 782.
    EXPECT_FLOAT_EQ(area->rect.right(), 1240 - 18);
    EXPECT_FLOAT_EQ(area->rect.bottom(), 800 - 18);
    // First at the top, 6 points between toasts and after the last one.
    EXPECT_LT(frames[0]->rect.y, frames[1]->rect.y);
    EXPECT_FLOAT_EQ(frames[1]->rect.y - frames[0]->rect.bottom(), 6);
    EXPECT_FLOAT_EQ(frames[2]->rect.y - frames[1]->rect.bottom(), 6);
    EXPECT_FLOAT_EQ(area->rect.bottom() - frames[2]->rect.bottom(), 6);
    EXPECT_FLOAT_EQ(frames[0]->rect.w, 440 + 2 * 12);
    EXPECT_EQ(frames[2]->border, theme::kLightPalette.danger);
    EXPECT_EQ(frames[0]->border, theme::kLightPalette.border);

    f.runner.hover("second");
    // The number in the id is the place in the list, counted from zero, so this is "second".
    f.runner.click_id("dismiss-1");
    ASSERT_EQ(app.toasts.size(), 2u);
    EXPECT_EQ(app.toasts[0].text, "first");
    EXPECT_EQ(app.toasts[1].text, "third");

    // The plain one goes after 5 s, the error stays until 12 s; nothing is drawn once all are gone.
    f.runner.advance(5s);
    // Expiry shows after a frame has run. The error is about 5 s old here; the next 7 s bring it
    // to its limit of 12 s.
    f.runner.run(1);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].text, "third");
    f.runner.advance(7s);
    f.runner.run(1);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_EQ(f.runner.log().find_id("toasts"), nullptr);
}

}  // namespace
}  // namespace sorvik::ui::app
