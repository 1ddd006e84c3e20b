// Right-to-left text in drawing order: runs reordered by the bidirectional algorithm, Arabic
// letters in their joined forms; left-to-right text untouched.
#include <gtest/gtest.h>

#include "ui/text/bidi.hpp"

namespace sorvik::ui::text {
namespace {

TEST(VisualOrder, RightToLeftRunsAreReorderedAndArabicJoined) {
    struct Case {
        const char* name;
        std::string logical, visual;
    };
    const Case cases[] = {
        {"latin stays", "Dana ships on Monday.", "Dana ships on Monday."},
        {"cyrillic and cjk stay", "Привет 会議", "Привет 会議"},
        // م ر ح ب ا: initial meem, final reh, initial hah, medial beh, final alef, right to left.
        {"arabic word", "\u0645\u0631\u062D\u0628\u0627", "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"},
        {"hebrew word", "\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9"},
        // A Latin word inside a right-to-left line keeps its own order.
        {"mixed", "\u05E9\u05DC\u05D5\u05DD Zoom", "Zoom \u05DD\u05D5\u05DC\u05E9"},
        {"line by line", "\u05D0\u05D1\n\u05D2\u05D3", "\u05D1\u05D0\n\u05D3\u05D2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visual_order(c.logical), c.visual);
    }
    EXPECT_FALSE(has_rtl("Dana ships on Monday, 会議"));
    EXPECT_TRUE(has_rtl("ok \u0645"));
}

}  // namespace
}  // namespace sorvik::ui::text
