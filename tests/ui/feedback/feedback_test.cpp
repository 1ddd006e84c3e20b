// The feedback material: the screenshot made small enough, the zip saved instead of sending (its
// entries, its message text, the logs with their secrets hidden) and what a send leaves behind.
#include "ui/feedback/feedback.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "support/zip_entries.hpp"
#include "ui/theme/image_file.hpp"

namespace sorvik::ui::feedback {
namespace {

namespace fs = std::filesystem;

// The size a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    // PNG stores its numbers with the highest byte first. Each char goes through uint8_t before it
    // is widened, because a negative char would otherwise fill the upper bits with ones.
    auto be = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    // The signature, chunk length and chunk type take 16 bytes; width and height follow with four
    // bytes each, which makes 24.
    EXPECT_GE(png.size(), 24u);
    return {be(16), be(20)};
}

// Pixels that hardly compress, so the PNG's size grows with the image's. The start state is fixed,
// which gives the same bytes on each run, and the unsigned arithmetic wraps by definition.
theme::Image noise(std::uint32_t width, std::uint32_t height) {
    theme::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::uint32_t state = 12345;
    for (auto& byte : image.rgba) {
        state = state * 1664525u + 1013904223u;
        byte = std::uint8_t(state >> 24);
    }
    return image;
}

TEST(FeedbackShot, HalvingWeighsTheFourNeighboursOneThreeThreeOne) {
    theme::Image row{4, 2, {}};
    for (std::uint8_t v : {0, 80, 160, 240, 0, 80, 160, 240})
        for (int c = 0; c < 4; ++c) row.rgba.push_back(v);
    // Both rows are equal, so only the horizontal weights show. At the borders the missing
    // neighbour is replaced by the edge pixel, hence the second 0 and the second 240 in the sums
    // below.
    const theme::Image half = half_size(row);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_EQ(half.rgba[0], 50);   // (0 + 0 + 3·80 + 160) / 8
    EXPECT_EQ(half.rgba[4], 190);  // (80 + 3·160 + 3·240 + 240) / 8
}

TEST(FeedbackShot, WideShotsAreHalvedAndLargeOnesHalvedUntilTheyFit) {
    // 3000 pixels are too wide and are halved once, while 2400 stay as they are.
    EXPECT_EQ(png_size(screenshot_png(noise(3000, 20)).value()), std::make_pair(1500u, 10u));
    EXPECT_EQ(png_size(screenshot_png(noise(2400, 20)).value()), std::make_pair(2400u, 20u));

    // The second argument of screenshot_png limits the encoded size in bytes. Taking the real size
    // of the full PNG as the limit tests the exact border: one byte less forces a halving from 800
    // to 400.
    const theme::Image image = noise(800, 40);
    const std::string full = theme::encode_png(image).value();
    EXPECT_EQ(png_size(screenshot_png(image, full.size()).value()).first, 800u) << "exactly the limit fits";
    EXPECT_EQ(png_size(screenshot_png(image, full.size() - 1).value()).first, 400u);
    EXPECT_FALSE(screenshot_png(image, 100)) << "below 400 pixels wide and still too large";

    theme::Image short_pixels = noise(10, 10);
    // 10 by 10 pixels need 400 bytes; with one missing the image is refused.
    short_pixels.rgba.resize(399);
    EXPECT_FALSE(screenshot_png(short_pixels));

    FeedbackForm form;
    form.screenshot = std::make_shared<const theme::Image>(noise(20, 10));
    EXPECT_TRUE(build_payload(form, std::nullopt).screenshot);
    // The checkbox alone decides: the form still holds the image, but the payload goes without it.
    form.attach_screenshot = false;
    EXPECT_FALSE(build_payload(form, std::nullopt).screenshot);
}

TEST(FeedbackZip, EntriesInOrderWithTheLogsSecretsHidden) {
    sorvik::testing::TempDir home;
    sorvik::testing::EnvGuard env("SORVIK_HOME", (home / "data").string());
    // The message text is compared in English below, so the language must not depend on an earlier
    // test.
    i18n::set_current_ui_language(i18n::UiLanguage::English);
    const std::string key = "sk-test-bbbbbbbbbbbbbbbb9876";
    // The same key stands in the settings and in a log line, so the check below has something that
    // must be hidden.
    sorvik::testing::write_file(config::path(), "[llm]\nopenai_api_key = \"" + key + "\"\n");
    fs::create_directories(paths::logs_dir());
    sorvik::testing::write_file(paths::logs_dir() / "app.log", "using " + key + "\n");

    // Blanks around the message and the address are there to be trimmed; the line break inside the
    // message has to survive.
    FeedbackPayload payload{.kind = FeedbackKind::Idea, .message = "  Colours\nplease \n", .email = " ann@example.org ",
                            .screenshot = std::string("\x89PNG", 4), .include_logs = true};
    const fs::path target = home / "out" / "sorvik-feedback.zip";
    fs::create_directories(target.parent_path());
    // A file already at the target must be replaced, not added to.
    sorvik::testing::write_file(target, "older");
    ASSERT_TRUE(write_feedback_zip(target, payload));

    const auto entries = sorvik::testing::unzip(sorvik::testing::read_file(target));
    // The order is part of the check, and the reads at places 0 and 2 below rely on it.
    EXPECT_EQ(sorvik::testing::zip_names(entries), (std::vector<std::string>{"message.txt", "screenshot.png", "logs.zip"}));
    const std::string& message = entries.at(0).second;
    EXPECT_TRUE(message.starts_with("Colours\nplease\n\nKind: idea\nReply to: ann@example.org\n\n")) << message;
    const auto logs = sorvik::testing::unzip(entries.at(2).second);
    // Without this, an empty archive would pass the loop below unnoticed.
    EXPECT_FALSE(logs.empty());
    for (const auto& [name, content] : logs) EXPECT_EQ(content.find(key), std::string::npos) << name;

    payload.screenshot.reset();
    payload.include_logs = false;
    ASSERT_TRUE(write_feedback_zip(target, payload));
    EXPECT_EQ(sorvik::testing::zip_names(sorvik::testing::unzip(sorvik::testing::read_file(target))),
              std::vector<std::string>{"message.txt"});

    // A place that cannot be written is an error, and what stood there stays.
    const fs::path blocked = home / "out" / "file" / "x.zip";
    // A plain file stands where the target's parent folder would have to be, so the zip cannot be
    // created.
    sorvik::testing::write_file(home / "out" / "file", "a file, not a folder");
    EXPECT_FALSE(write_feedback_zip(blocked, payload));
}

TEST(FeedbackZip, TheSuggestedNameIsTheLocalMinute) {
    using namespace std::chrono;
    // The time is passed as wall time and printed without a zone shift. The seconds are cut off,
    // not rounded: 14:30:59 gives 1430.
    const sys_seconds wall = sys_days{2026y / March / 5} + 14h + 30min + 59s;
    EXPECT_EQ(suggested_zip_name(wall), "sorvik-feedback-20260305-1430.zip");
}

TEST(FeedbackForm, ASendKeepsOnlyTheReplyAddress) {
    // The fields start with values other than those expected after the reset, so one that is
    // forgotten there shows up. The address is the exception and must stay.
    FeedbackForm form{.kind = FeedbackKind::Other, .message = "hi", .email = "a@b.c", .attach_screenshot = false,
                      .attach_logs = false, .send_error = "no", .open = true};
    reset_after_send(form);
    EXPECT_EQ(form.email, "a@b.c");
    EXPECT_TRUE(form.message.empty());
    EXPECT_EQ(form.kind, FeedbackKind::Problem);
    EXPECT_TRUE(form.attach_screenshot && form.attach_logs);
    EXPECT_FALSE(form.open || form.send_error);
}

}  // namespace
}  // namespace sorvik::ui::feedback
