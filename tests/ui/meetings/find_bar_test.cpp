// The find bar's stepping and counter, the replace row's one edit per click, and which
// replacements are asked first.
#include "ui/meetings/find_bar.hpp"

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::meetings {
namespace {

TEST(FindBar, StepsWrapAroundAndTheCounterReads) {
    // current is left at its default of 0. It counts from zero and the counter adds one, so the
    // first of three hits reads 1 / 3.
    FindState find{.text = "dana", .open = true, .count = 3};
    EXPECT_EQ(hit_counter(find), "1 / 3");
    step_hit(find, false);
    EXPECT_EQ(hit_counter(find), "3 / 3") << "the first hit steps back to the last";
    EXPECT_TRUE(find.scroll_to_current);
    step_hit(find, true);
    EXPECT_EQ(hit_counter(find), "1 / 3");
    // With no hits there is nothing to wrap around, so a step has to leave current at 0.
    find.count = 0;
    find.current = 0;
    step_hit(find, true);
    EXPECT_EQ(find.current, 0u);
    EXPECT_EQ(hit_counter(find), "No matches");
    // A blank query is no search, so the counter stays empty instead of saying No matches.
    find.text = "   ";
    EXPECT_EQ(hit_counter(find), "");
}

TEST(FindBar, RiskyReplacementsAreAskedFirst) {
    struct Case {
        std::string find, replacement;
        bool asks;
    };
    // Two things call for a question: a replacement that is blank after trimming, which deletes
    // the text, and a search of a single character. Characters count, not bytes: é is two bytes in
    // UTF-8 but still asks, while ab does not.
    for (const Case& c : {Case{"Dana", "Dina", false}, Case{"Dana", "", true}, Case{"Dana", "  ", true},
                          Case{"a", "b", true}, Case{" é ", "e", true}, Case{"ab", "c", false}}) {
        SCOPED_TRACE(c.find + "→" + c.replacement);
        EXPECT_EQ(replace_needs_confirm({c.find, c.replacement, false}), c.asks);
    }
}

TEST(FindBar, ReplaceAllQueuesOneTrimmedEditPerClickOnlyWithHits) {
    headless::FrameRunner runner;
    FindState find{.text = " Dana ", .open = true, .count = 0, .replace_open = true, .replacement = " Dina "};
    PageRequests requests;
    std::vector<TranscriptEdit> queued;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // Requests last one frame, so they are cleared here and gathered in queued. An edit
            // repeated on a later frame would make the count more than one.
            requests = {};
            find_bar(g, find, true, theme::palette(false));
            replace_bar(g, find, theme::palette(false), requests);
            for (auto& e : requests.edits) queued.push_back(e);
        });
    });
    runner.run(2);
    EXPECT_TRUE(runner.log().find("\uE53A  Replace all (0)"));
    runner.click_id("replace-all");
    EXPECT_TRUE(queued.empty()) << "disabled without hits";
    // Set by hand, as no transcript is searched here; the next frame enables the button.
    find.count = 2;
    runner.run(1);
    runner.click_id("replace-all");
    ASSERT_EQ(queued.size(), 1u);
    const auto& edit = std::get<ReplaceEverywhere>(queued[0]);
    EXPECT_EQ(edit.find, "Dana");
    EXPECT_EQ(edit.replacement, "Dina");
    EXPECT_TRUE(edit.remember);
    runner.click_id("find-close");
    EXPECT_FALSE(find.open);
    EXPECT_FALSE(find.replace_open);
    EXPECT_EQ(find.text, " Dana ") << "closing keeps the query";
}

}  // namespace
}  // namespace sorvik::ui::meetings
