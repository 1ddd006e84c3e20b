// Transcripts in the scripts the transcription writes, drawn headless: Hindi and Thai from a
// system font found for them, Arabic joined and in visual order, none as the replacement glyph.
#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"
#include "ui/text/rich_text.hpp"

namespace sorvik::ui::headless {
namespace {

TEST(Scripts, HindiThaiAndArabicTranscriptsDrawWithoutTheReplacementGlyph) {
    FrameRunner runner;
    const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";
    const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
    const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            for (const std::string& line : {hindi, thai, arabic}) {
                text::Span span;
                span.text = line;
                span.style.font = {theme::Family::Proportional, theme::FontStyle::Regular, widgets::kBodySize};
                widgets::rich_text(g, {&span, 1}, {.id = line});
            }
        });
    });
    runner.run(3);  // the first frame meets the characters; the faces are found before the next
    std::vector<std::string> shown;
    for (const widgets::Item* item : runner.log().all(widgets::Kind::Text)) shown.push_back(item->text);
    ASSERT_EQ(shown.size(), 3u) << runner.log().dump();
    for (const std::string& text : shown) EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << runner.log().dump();
    EXPECT_EQ(shown[0], hindi);  // drawn as it is written: no shaping of conjuncts
    EXPECT_EQ(shown[2], "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3");  // joined, right to left
}

}  // namespace
}  // namespace sorvik::ui::headless
