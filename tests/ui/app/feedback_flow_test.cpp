// The feedback steps of the frame: the window's picture before the dialog, one request however
// often asked, Send only with a message, the send to a server on 127.0.0.1 and what it leaves.
#include "ui/feedback/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/http_server.hpp"
#include "ui/support/app_fixture.hpp"

namespace sorvik::ui::app {
namespace {

using testing::AppFixture;

TEST(FeedbackFlow, PictureFirstThenTheDialogThenTheSend) {
    sorvik::testing::HttpServer server({sorvik::testing::ScriptedResponse::text(500, "down"),
                                        sorvik::testing::ScriptedResponse::text(200, R"({"ok": true, "id": "F-7"})")});
    sorvik::testing::EnvGuard url{"SORVIK_FEEDBACK_URL", server.url() + "/feedback"};
    AppFixture f;
    App& app = f.start();
    f.runner.run(1);
    f.runner.viewport().set_screenshot({4, 2, std::vector<std::uint8_t>(32, 200)});
    app.feedback.open_requested = true;
    f.runner.run(1);
    app.feedback.open_requested = true;  // a second click before the picture: still one request
    f.runner.run(2);
    EXPECT_EQ(std::count(f.runner.viewport().commands().begin(), f.runner.viewport().commands().end(), "screenshot"), 1);
    ASSERT_TRUE(app.feedback.form.open);
    ASSERT_TRUE(app.feedback.form.screenshot);
    EXPECT_EQ(app.feedback.form.screenshot->width, 4u);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find("Send feedback to the Sorvik team"), nullptr);
    EXPECT_FALSE(f.runner.log().find_id("feedback-send")->enabled);

    f.runner.click_id("feedback-message");
    f.runner.type("   ");
    f.runner.run(1);
    EXPECT_FALSE(f.runner.log().find_id("feedback-send")->enabled) << "spaces are no message";
    f.runner.type("It froze");
    f.runner.run(1);
    f.runner.click_id("feedback-send");

    // The first send fails: the error shows and saving is offered; the dialog stays.
    ASSERT_TRUE(app.feedback.send);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.feedback.send->has_result(); }));
    f.runner.run(1);
    ASSERT_TRUE(app.feedback.form.send_error);
    f.runner.run(1);
    EXPECT_NE(f.runner.log().find_id("feedback-save"), nullptr);
    EXPECT_TRUE(app.feedback.form.open);

    f.runner.click_id("feedback-send");
    ASSERT_TRUE(app.feedback.send);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.feedback.send->has_result(); }));
    f.runner.run(1);
    EXPECT_FALSE(app.feedback.form.open);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_EQ(app.toasts.back().text, "Thank you! Your feedback was sent (reference F-7).");
    EXPECT_TRUE(app.feedback.form.message.empty());
    EXPECT_FALSE(app.feedback.form.screenshot);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace sorvik::ui::app
