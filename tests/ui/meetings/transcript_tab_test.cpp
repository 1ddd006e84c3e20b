/*
 * Checks the transcript tab from its text helpers up to whole frames: how lines join into
 * passages, what counts as playing, which clicks ask for playback, and how chapters, find hits and
 * corrections scroll. The frame tests write a transcript and an analysis to a meeting folder, load
 * them into a view and draw it headless. Results come back by two ways: the frame log tells what
 * was drawn where, and the requests object tells what the tab asked for. Requests are emptied
 * before each frame, so a test that clicks keeps the play request in a member of its own.
 */
#include "ui/meetings/transcript_tab.hpp"

#include "ui/meetings/chapters.hpp"
#include "ui/find/find.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "meeting_fixture.hpp"
#include "ui/headless/frame_runner.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

std::vector<std::string> texts(const std::vector<LinePiece>& pieces) {
    std::vector<std::string> out;
    for (const LinePiece& p : pieces) out.push_back(p.text);
    return out;
}

// Each line is trimmed and a joining blank, where one is needed, goes to the front of the later
// piece. Between two CJK lines there is none, but "OK then" gets one after 晴れです and so does 次へ
// after "then": one side that is not CJK is enough.
TEST(PassagePieces, BlanksBetweenLinesButNotBetweenCjk) {
    model::Transcript t;
    t.segments = {line(1, "R1", 0, 1, "今日は"), line(2, "R1", 1, 2, "  晴れです "), line(3, "R1", 2, 3, "   "),
                  line(4, "R1", 3, 4, "OK then"), line(5, "R1", 4, 5, "次へ")};
    const render::TranscriptParagraph passage{.speaker = "R1", .segments = {0, 1, 2, 3, 4}};
    const std::vector<LinePiece> pieces = passage_pieces(t, passage);
    EXPECT_EQ(texts(pieces), (std::vector<std::string>{"今日は", "晴れです", " OK then", " 次へ"}));
    EXPECT_EQ(pieces[2].segment, 3u) << "the blank line is skipped, the others keep their positions";
}

TEST(Playback, LinesAndPassages) {
    const model::Segment short_line = line(1, "R1", 10, 10.2, "Hi");
    EXPECT_TRUE(line_playing(short_line, 10));
    // The line ends at 10.2 but is held until 10 + 0.5 = 10.5, that moment excluded. The half
    // second is a minimum length counted from the start, not a tail after the end, which would
    // last until 10.7.
    EXPECT_TRUE(line_playing(short_line, 10.45)) << "a short line shows for half a second";
    EXPECT_FALSE(line_playing(short_line, 10.5));
    EXPECT_FALSE(line_playing(short_line, 9.99));
    EXPECT_FALSE(line_playing(short_line, -1));
    const render::TranscriptParagraph passage{.start = 5, .end = 20};
    EXPECT_TRUE(passage_playing(passage, 5));
    // A passage does have a tail: it ends at 20 and stays lit until just before 20.5.
    EXPECT_TRUE(passage_playing(passage, 20.4));
    EXPECT_FALSE(passage_playing(passage, 20.5));
    EXPECT_FALSE(passage_playing(passage, -1));
}

TEST(Playback, HoverTexts) {
    model::Segment s = line(1, "R1", 0, 1, "x");
    EXPECT_EQ(line_hover(s, true), "Click to play from here to the end of the passage · double-click to correct · right-click for more");
    EXPECT_EQ(line_hover(s, false), "");
    s.corrected = true;
    EXPECT_EQ(line_hover(s, false), "Corrected by the AI");
    // corrected is still set here, and the line could be played, yet the user's own edit wins over
    // both texts.
    s.edited = true;
    EXPECT_EQ(line_hover(s, true), "Corrected by you");
}

class TranscriptTab : public MeetingFolderTest {
protected:
    void SetUp() override { make_meeting(model::MeetingStatus::Recorded); }
    // The callback keeps a reference to view, so the view must outlive each later click or run,
    // while input is copied. Two frames are drawn before anything is looked up.
    void draw(MeetingView& view, TranscriptInput input = {}) {
        runner_.on_frame([&view, input, this](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                requests_ = {};
                transcript_tab(g, view, input, theme::palette(false), requests_);
                if (requests_.play_request) last_play_ = requests_.play_request;
            });
        });
        runner_.run(2);
    }
    headless::FrameRunner runner_;
    PageRequests requests_;
    // Outlives the frame in which the click was answered, unlike requests_, which the next frame
    // empties.
    std::optional<PlayRequest> last_play_;
};

TEST_F(TranscriptTab, WithoutATranscriptOnlyTheEmptyState) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw(*view);
    EXPECT_TRUE(runner_.log().find("No transcript yet"));
    EXPECT_FALSE(runner_.log().find_id("passage-0"));
}

TEST_F(TranscriptTab, PassagesChaptersAndAClickPlaysToThePassagesEnd) {
    // Two R1 lines in a row form passage 0, ME is passage 1 and L1 passage 2, so there is no
    // passage 3. The chapter starts at 12.5, inside L1's line.
    model::Transcript t;
    t.segments = {line(1, "R1", 0, 4, "Hello there."), line(2, "R1", 4, 8, "How are you?"),
                  line(3, "ME", 8, 12, "Fine."), line(4, "L1", 12, 20, "Let us start.")};
    write_transcript(t);
    model::Analysis analysis;
    analysis.chapters = {{.start = 12.5, .title = "Budget", .summary = " "}};
    ASSERT_TRUE(util::write_json(meeting::analysis_path(entry_), analysis));
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view && view->transcript);
    // Position 9 lies in ME's line from 8 to 12, so passage 1 is the one being heard.
    draw(*view, {.position = 9, .playing = true});
    const widgets::FrameLog& log = runner_.log();
    EXPECT_TRUE(log.find_id("passage-2"));
    EXPECT_FALSE(log.find_id("passage-3"));
    EXPECT_TRUE(log.find("Budget")) << log.dump();
    EXPECT_FALSE(log.find_id("chapter-summary-0")) << "a blank summary is not shown";
    // The passage being heard is tinted, the others are not; the line being heard has the tint.
    ASSERT_TRUE(log.find_id("passage-0") && log.find_id("passage-1"));
    EXPECT_EQ(log.find_id("passage-0")->color.a, 0);
    EXPECT_EQ(log.find_id("passage-1")->color, theme::scaled(theme::palette(false).primary_tint, 0.5f));
    const widgets::Item* heard = log.find("Fine.", widgets::Kind::Text);
    ASSERT_TRUE(heard) << log.dump();
    EXPECT_TRUE(heard->background);
    runner_.click(" How are you?");  // the second line of its passage, with its blank
    ASSERT_TRUE(last_play_);
    // Playback starts with the clicked line at 4, not with its passage at 0, and stops 0.3 seconds
    // after the passage's end at 8.
    EXPECT_EQ(*last_play_, (PlayRequest{4, 8.3}));
    runner_.click_id("chapter-play-0");
    // A chapter plays from its own start, 12.5, rather than from the line around it at 12, and has
    // no end to stop at.
    EXPECT_EQ(*last_play_, (PlayRequest{12.5, std::nullopt}));
}

// A chapter that opens the transcript has its heading inside the tab's area, not above its top,
// and a title without a summary on the middle of its play button.
TEST_F(TranscriptTab, TheFirstHeadingStandsInsideTheTabAndItsTitleOnTheButtonsMiddle) {
    model::Transcript t;
    t.segments = {line(1, "R1", 0, 4, "Hello there.")};
    write_transcript(t);
    model::Analysis analysis;
    analysis.chapters = {{.start = 0, .title = "Intro"}};
    ASSERT_TRUE(util::write_json(meeting::analysis_path(entry_), analysis));
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view && view->transcript);
    draw(*view);
    const widgets::FrameLog& log = runner_.log();
    const widgets::Item* heading = log.find_id("chapter-heading-0");
    const widgets::Item* play = log.find_id("chapter-play-0");
    const widgets::Item* title = log.find("Intro", widgets::Kind::Text);
    const widgets::Item* area = log.find_id("central");
    ASSERT_TRUE(heading && play && title && area) << log.dump();
    EXPECT_GE(heading->rect.y, area->rect.y) << log.dump();
    // Middles are compared, not tops, because title and button may differ in height; one point is
    // left for rounding.
    EXPECT_NEAR(title->rect.centre().y, play->rect.centre().y, 1.0f);
}

TEST_F(TranscriptTab, AChapterJumpBringsItsHeadingIntoViewForFourFrames) {
    model::Transcript t;
    for (std::uint64_t i = 0; i < 60; ++i)
        t.segments.push_back(line(i + 1, i % 2 ? "R1" : "ME", i * 40.0, i * 40.0 + 5, fmt::format("Line {}.", i)));
    write_transcript(t);
    model::Analysis analysis;
    analysis.chapters = {{.start = 0, .title = "Start", .summary = ""}, {.start = 2000, .title = "Far down", .summary = ""}};
    ASSERT_TRUE(util::write_json(meeting::analysis_path(entry_), analysis));
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view && view->transcript);
    headless::FrameRunner runner{{.display = {900, 400}}};
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            widgets::scroll_area(g, "body", widgets::available_height(g), [&] {
                requests_ = {};
                transcript_tab(g, *view, {}, theme::palette(false), requests_);
            });
        });
    });
    runner.run(2);
    const widgets::Item* far = runner.log().find_id("chapter-play-1");
    // Both outcomes are right before the jump: the heading may be missing from the log, or logged
    // below the window.
    EXPECT_TRUE(!far || far->rect.y > 400) << "below the fold at first (and not laid out there)";
    set_pending_chapter(*view, 1);
    // The request lives for exactly this many frames and then clears itself. If it stayed set, the
    // tab would keep pulling the user back to the heading.
    runner.run(kChapterScrollFrames);
    EXPECT_FALSE(view->pending_chapter) << "forgotten after its frames";
    runner.run(1);
    const float y = runner.find_id("chapter-play-1").rect.y;
    EXPECT_GE(y, 0);
    EXPECT_LT(y, 400);
}

// Find hits are marked where they stand in a line (the current one in the accent colour), are
// counted in drawing order, and a click on a hit still answers for its whole line.
TEST_F(TranscriptTab, FindHitsAreMarkedWhereTheyStandInTheLine) {
    write_transcript({.segments = {line(1, "R1", 0, 4, "Monday works."), line(2, "R1", 4, 8, "Not monday night, Monday noon.")}});
    load_view();
    runner_.on_frame([this](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // Set inside the frame, ahead of the tab that reads it. After two frames the count is
            // 3 and not 6, so matches do not add up from frame to frame.
            find::set_find_state("monday", 1, false);
            requests_ = {};
            transcript_tab(g, *view_, {}, theme::palette(false), requests_);
            if (requests_.play_request) last_play_ = requests_.play_request;
        });
    });
    runner_.run(2);
    EXPECT_EQ(find::find_state().counted, 3u);
    const theme::Palette& p = theme::palette(false);
    std::vector<std::pair<std::string, std::optional<theme::Color>>> shown;
    for (const widgets::Item* item : runner_.log().all(widgets::Kind::Text)) shown.emplace_back(item->text, item->background);
    const std::optional<theme::Color> none;
    const auto hit = theme::with_alpha(p.warning, 115);
    // Each line is cut at its hits. Matching ignores case, and the hits are numbered from 0 across
    // lines, so current 1 is the lower-case "monday" in the second line. The joining blank stays
    // with the unmarked " Not ".
    EXPECT_EQ(shown, (decltype(shown){{"Monday", hit}, {" works.", none}, {" Not ", none}, {"monday", p.primary},
                                      {" night, ", none}, {"Monday", hit}, {" noon.", none}}))
        << runner_.log().dump();
    runner_.click("monday");
    ASSERT_TRUE(last_play_);
    EXPECT_EQ(last_play_->start, 4) << "the hit's line plays";
}

// A long transcript: only the passages in the view are laid out, yet the find bar counts every
// match, and a find step, playback and a correction box far down bring their passage into view.
class LongTranscript : public TranscriptTab {
protected:
    static constexpr std::uint64_t kPassages = 3000;
    void SetUp() override {
        // Goes first, because it makes the meeting that the transcript is then written into.
        TranscriptTab::SetUp();
        model::Transcript t;
        // Speakers take turns: one passage per line; every tenth line says "budget".
        for (std::uint64_t i = 0; i < kPassages; ++i)
            t.segments.push_back(line(i + 1, i % 2 ? "R1" : "ME", i * 10.0, i * 10.0 + 4,
                                      i % 10 == 0 ? fmt::format("Line {} about the budget.", i) : fmt::format("Line {}.", i)));
        write_transcript(t);
        load_view();
    }
    // Frames of the tab in a scrolling body 400 points high, the find state set as the page sets it.
    void frames(std::size_t count, const std::string& query = "", std::uint64_t current = 0, bool scroll = false,
                TranscriptInput input = {}) {
        // scroll is taken by reference, so that the first frame can clear it and the step is asked
        // for only once. It names a parameter of this call, so frames may run only until the call
        // returns; the next call registers a callback of its own.
        runner_.on_frame([&, query, current, input](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                widgets::scroll_area(g, "body", 400, [&] {
                    find::set_find_state(query, current, scroll);
                    scroll = false;
                    requests_ = {};
                    transcript_tab(g, *view_, input, theme::palette(false), requests_);
                });
                counted_ = find::find_state().counted;
            });
        });
        runner_.run(count);
    }
    // Whether passage `n` was laid out inside the 400-point body.
    bool in_view(std::size_t n) {
        // A passage that was not laid out has no entry in the log, which counts as out of view;
        // one that is partly visible counts as in view.
        const widgets::Item* passage = runner_.log().find_id(fmt::format("passage-{}", n));
        return passage && passage->rect.bottom() > 0 && passage->rect.y < 400;
    }
    std::uint64_t counted_ = 0;
};

TEST_F(LongTranscript, OnlyThePassagesInViewAreLaidOutAndEveryMatchCounts) {
    frames(3, "budget");
    EXPECT_TRUE(in_view(0));
    std::size_t laid_out = 0;
    for (std::size_t n = 0; n < kPassages; ++n) laid_out += runner_.log().find_id(fmt::format("passage-{}", n)) ? 1 : 0;
    EXPECT_LT(laid_out, 40u) << "a screen's worth";
    EXPECT_EQ(counted_, kPassages / 10) << "the hidden passages' matches still count";
}

TEST_F(LongTranscript, FindStepPlaybackAndACorrectionBringTheirPassageIntoView) {
    frames(2, "budget");
    // Must hold first, or finding the passage in view later would prove nothing about the step.
    ASSERT_FALSE(in_view(2500));
    frames(1, "budget", 250, true);  // the 251st match: line 2500
    // Further frames without the scroll flag: the view has to arrive at the passage and then stay
    // there.
    frames(3, "budget", 250);
    EXPECT_TRUE(in_view(2500)) << runner_.log().dump();
    EXPECT_EQ(counted_, kPassages / 10);

    // 12001 falls in the line that starts at 1200 * 10 = 12000 and ends at 12004. The query is
    // empty, so only following the playback can move the view.
    frames(4, "", 0, false, {.position = 12001, .playing = true, .follow = true});  // line 1200
    EXPECT_TRUE(in_view(1200));

    view_->line_edit = LineEditState{.ids = {2901}, .text = "Line 2900."};
    frames(2);
    EXPECT_TRUE(runner_.log().find_id("passage-2900")) << "the passage with the correction box is drawn";
}

TEST(ChapterList, OrderedByStartChosenByAnalysisIndex) {
    const std::vector<model::Chapter> chapters = {
        {.start = 3725, .title = "Wrap-up"}, {.start = 65, .title = " Budget ", .summary = "Money."}, {.start = 65, .title = "Hiring"},
        {.start = 59.9, .title = "Intro"}};
    // The values are positions in the stored list. The two chapters at 65 keep their stored order,
    // 1 before 2.
    EXPECT_EQ(chapter_order(chapters), (std::vector<std::size_t>{3, 1, 2, 0}));
    MeetingView view;
    view.analysis = model::Analysis{};
    view.analysis->chapters = chapters;
    headless::FrameRunner runner;
    std::optional<std::size_t> chosen;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            if (auto c = chapter_list(g, view, 1, true)) chosen = c;
        });
    });
    runner.run(2);
    const widgets::FrameLog& log = runner.log();
    // 3725 = 3600 + 2 * 60 + 5. The hour appears only when there is one, and 59.9 is cut to 59
    // rather than rounded up to a minute.
    for (const char* time : {"01:02:05", "01:05", "00:59"}) EXPECT_TRUE(log.find(time)) << time;
    EXPECT_TRUE(log.find("Budget")) << "titles are trimmed";
    EXPECT_EQ(log.find_id("chapter1")->color, theme::scaled(theme::palette(false).primary_tint, 0.6f));
    EXPECT_EQ(log.find_id("chapter2")->color.a, 0);
    EXPECT_EQ(view.followed_chapter, 1u);
    runner.click("Hiring");
    EXPECT_EQ(chosen, 2u);
}

TEST(ChapterList, CurrentChapterFollowsThePosition) {
    const std::vector<model::Chapter> chapters = {{.start = 60}, {.start = 0}, {.start = 120}, {.start = 120}};
    struct Case {
        double position;
        std::optional<std::size_t> current;
    };
    // A chapter becomes current half a second before its start: 59.4 + 0.5 = 59.9 is still short
    // of 60, while 59.6 + 0.5 = 60.1 has passed it. The list is not sorted by start, so the answer
    // is an index in stored order.
    const Case cases[] = {
        {-1, std::nullopt},  // the player does not hold this meeting
        {59.4, 1},
        {59.6, 0},   // half a second early
        {119.9, 3},  // equal starts: the later one in stored order
        {5000, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(current_chapter(chapters, c.position), c.current) << c.position;
    EXPECT_EQ(current_chapter(std::vector<model::Chapter>{{.start = 10}}, 2), std::nullopt) << "before the first";
}

TEST(ChapterList, SidePanelOnlyBesideALoadedTranscriptWithChapters) {
    MeetingView full;
    full.transcript = model::Transcript{};
    full.analysis = model::Analysis{};
    full.analysis->chapters = {{.start = 0, .title = "Opening"}};
    // Keeps its analysis, only with an empty chapter list, so having an analysis is not enough to
    // show the panel.
    MeetingView no_chapters = full;
    no_chapters.analysis->chapters.clear();
    MeetingView no_transcript = full;
    no_transcript.transcript.reset();
    struct Case {
        const char* name;
        std::uint8_t tab;
        bool flag, wide;
        const MeetingView& view;
        bool shown;
    };
    // Each row after the first changes one condition of the shown case, so a wrong result points
    // at that condition. The rows hold references, so the three views have to stay alive through
    // the loop.
    const Case cases[] = {{"transcript tab", 1, true, true, full, true},
                          {"notes tab", 0, true, true, full, false},
                          {"flag off", 1, false, true, full, false},
                          {"narrow page", 1, true, false, full, false},
                          {"no chapters", 1, true, true, no_chapters, false},
                          {"no transcript", 1, true, true, no_transcript, false}};
    for (const Case& c : cases) EXPECT_EQ(chapters_panel_shown(c.tab, c.flag, c.wide, c.view), c.shown) << c.name;
}

}  // namespace
}  // namespace sorvik::ui::meetings
