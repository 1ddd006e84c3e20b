// The Details and Context & files tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "meeting_fixture.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/context_tab.hpp"
#include "ui/meetings/details_tab.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

// The text helpers behind the Details tab, called without drawing anything. They are pure
// functions of their arguments, so this test needs no meeting folder.
TEST(DetailsTab, AudioRowUsageAndLogTail) {
    model::MeetingMeta meta;
    // 2712 s is 45 × 60 + 12, hence "45m 12s" for both tracks.
    meta.tracks = {{.kind = model::TrackKind::Mic, .file = "mic.wav", .duration_secs = 2712},
                   {.kind = model::TrackKind::System, .file = "system.wav", .duration_secs = 2712}};
    EXPECT_EQ(audio_row_text(meta, true), "mic.wav (45m 12s), system.wav (45m 12s)");
    EXPECT_EQ(audio_row_text(meta, false), "Removed to save space");
    // The "Removed" wording needs tracks in the meta: the same `false` flag with no tracks must
    // not claim that audio was removed.
    EXPECT_EQ(audio_row_text({}, false), "");
    // Sizes are in decimal megabytes, and the total is the sum of the three parts: 110 + 2 + 8 =
    // 120.
    EXPECT_EQ(usage_text({.audio_bytes = 110'000'000, .context_bytes = 2'000'000, .other_bytes = 8'000'000}),
              "120 MB: audio 110 MB  ·  attached files 2 MB  ·  transcripts and notes 8 MB");
    // Ends each line with "\r\n" to show that the tail drops the carriage return as well. The
    // final break must not count as an empty last line, so the last 60 of 100 lines are 41 to 100.
    std::string log;
    for (int i = 1; i <= 100; ++i) log += "line " + std::to_string(i) + "\r\n";
    const std::vector<std::string> tail = log_tail(log, 60);
    ASSERT_EQ(tail.size(), 60u);
    EXPECT_EQ(tail.front(), "line 41");
    EXPECT_EQ(tail.back(), "line 100");
    // A log shorter than the limit comes back whole, and a last line without a break still counts.
    EXPECT_EQ(log_tail("a\nb", 60), (std::vector<std::string>{"a", "b"}));
    // The part before the colon is turned into a readable name and the part after it is kept as
    // the model. An id that is not known is shown unchanged.
    EXPECT_EQ(backend_text("codex-cli:gpt-5"), "Codex CLI (ChatGPT subscription) · gpt-5");
    EXPECT_EQ(backend_text("mystery"), "mystery");
}

TEST(ContextTab, ParticipantsSplitAtCommas) {
    // Names are trimmed, and pieces that are blank after trimming are dropped, so stray commas add
    // no empty participant.
    EXPECT_EQ(split_participants(" Dana , ,Lee,  "), (std::vector<std::string>{"Dana", "Lee"}));
    EXPECT_TRUE(split_participants("").empty());
    EXPECT_EQ(file_kind_icon(context::ContextFileKind::Pdf), "\uE702");
    EXPECT_EQ(file_kind_icon(context::ContextFileKind::Other), "\uE230");
}

class InfoTabs : public MeetingFolderTest {
protected:
    // No segments are passed, so the folder holds a meeting without a transcript.
    void SetUp() override { make_meeting(model::MeetingStatus::Recorded); }
    // Installs `body` as the frame callback. The callback keeps its own copy of `body`, but
    // whatever that lambda captured by reference, such as a test's local `view`, has to stay alive
    // for every later `run()` or click.
    template <typename Draw>
    void draw(Draw body) {
        runner_.on_frame([body, this](widgets::Gui& g) {
            widgets::central_panel(g, {}, [&] {
                // Each frame starts with empty requests, so a request made in one frame is gone in
                // the next. The lines after `body` copy what the tests check into members that
                // last.
                requests_ = {};
                body(g, requests_);
                if (requests_.remove_file_request) removal_ = requests_.remove_file_request;
                if (requests_.toast_text) toast_ = requests_.toast_text;
                for (const jobs::MeetingWrite& w : requests_.writes) writes_.push_back(w);
            });
        });
        runner_.run(2);
    }
    headless::FrameRunner runner_;
    PageRequests requests_;
    std::optional<std::filesystem::path> removal_;
    std::optional<std::string> toast_;
    // Grows over all frames: a size of 1 also proves that a save was not queued again in a later
    // frame.
    std::vector<jobs::MeetingWrite> writes_;
};

TEST_F(InfoTabs, RemovingAnAttachedFileOnlyAsks) {
    const std::filesystem::path source = dir_.path() / "slides.pdf";
    ASSERT_TRUE(util::write_atomic(source, "%PDF"));
    // The result is the path of the attached file, and the removal request must name that path
    // rather than `source`.
    auto attached = meeting::attach_files(entry_, source);
    ASSERT_TRUE(attached) << attached.error().full();
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw([&](widgets::Gui& g, PageRequests& r) { context_tab(g, *view, {}, theme::palette(false), r); });
    EXPECT_TRUE(runner_.log().find("slides.pdf")) << runner_.log().dump();
    runner_.click_id("file-remove-slides.pdf");
    ASSERT_TRUE(removal_);
    EXPECT_EQ(*removal_, *attached);
    EXPECT_TRUE(std::filesystem::exists(*attached)) << "the window deletes it once the user confirms";
}

TEST_F(InfoTabs, SaveAppearsForChangedDraftsAndStoresThem) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw([&](widgets::Gui& g, PageRequests& r) { context_tab(g, *view, {}, theme::palette(false), r); });
    EXPECT_FALSE(runner_.log().find_id("context-save"));
    // Drafts are set on the view directly, as if typed. The button exists only in a frame drawn
    // after the change, so one frame has to run before the click.
    view->participants_draft = " Dana , ,Lee,  ";
    view->title_draft = "Renamed";
    runner_.run(1);
    runner_.click_id("context-save");
    // The tab only asks; the window stores it and shows the toast once stored.
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].done_text, "Saved. Rewrite the notes to use it.");
    EXPECT_FALSE(toast_);
    // Up to here the folder still has the old title, because the tab has only queued the write.
    // Running the job by hand below does the window's part.
    EXPECT_EQ(meeting::load(entry_.dir)->meta.title, entry_.meta.title);
    ASSERT_TRUE(jobs::write_meeting_job(writes_[0]));
    auto stored = meeting::load(entry_.dir);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meta.participants, (std::vector<std::string>{"Dana", "Lee"}));
    EXPECT_EQ(stored->meta.title, "Renamed");
}

TEST_F(InfoTabs, DetailsOfARecordedMeetingWithoutAudio) {
    // Event times are cut to whole seconds and held at zero: 75.9 shows as 01:15, and -3 as 00:00.
    entry_.meta.events = {{.at_secs = 75.9, .message = "Mic muted"}, {.at_secs = -3, .message = "Started"}};
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    // `entry_` was changed in memory only, so the view loaded from the folder lacks these events
    // and gets them here.
    view->entry.meta.events = entry_.meta.events;
    draw([&](widgets::Gui& g, PageRequests& r) { details_tab(g, *view, theme::palette(false), r); });
    const widgets::FrameLog& log = runner_.log();
    EXPECT_TRUE(log.find("Recorded by Sorvik"));
    EXPECT_TRUE(log.find("01:15"));
    EXPECT_TRUE(log.find("00:00"));
    EXPECT_FALSE(log.find_id("details-remove-audio"));
    EXPECT_FALSE(log.find("Log")) << "no log.txt, no Log section";
}

// Each value stands on its key's line, in one column, and says something: the language by its
// name, a dash for no audio.
TEST_F(InfoTabs, DetailsValuesStandOnTheirKeysLine) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    view->entry.meta.language = "ja";
    draw([&](widgets::Gui& g, PageRequests& r) { details_tab(g, *view, theme::palette(false), r); });
    const std::vector<widgets::Item>& items = runner_.log().items();
    const struct {
        const char* key;
        const char* value;  // nullptr: any
    } rows[] = {{"Folder", nullptr}, {"Source", "Recorded by Sorvik"}, {"Audio", "-"}, {"Language", "日本語"}};
    // Set by the first row; the later rows are compared with it, so the test fixes no pixel
    // position, only that all values share one left edge.
    std::optional<float> column;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const auto key = std::find_if(items.begin(), items.end(), [&](const widgets::Item& i) { return i.id == row.key; });
        ASSERT_NE(key, items.end());
        // Relies on the drawing order: a row's value is the first label logged after its key.
        const auto value = std::find_if(key + 1, items.end(),
                                        [](const widgets::Item& i) { return i.kind == widgets::Kind::Label; });
        ASSERT_NE(value, items.end());
        if (row.value) EXPECT_EQ(value->text, row.value);
        // Compares centres rather than top edges, so a key and a value of different heights still
        // count as one line.
        EXPECT_NEAR(value->rect.centre().y, key->rect.centre().y, 0.5f);
        if (!column) column = value->rect.x;
        EXPECT_FLOAT_EQ(value->rect.x, *column);
    }
}

TEST_F(InfoTabs, DetailsReadTheFolderAtMostEveryTwoSeconds) {
    auto view = load_meeting_view(entry_.dir, {});
    ASSERT_TRUE(view);
    draw([&](widgets::Gui& g, PageRequests& r) { details_tab(g, *view, theme::palette(false), r); });
    ASSERT_FALSE(runner_.log().find("Log"));
    // Written after the first frames have read the folder, so the tab can only show it by reading
    // again. 1900 ms later it must still show the old state; another 200 ms makes 2100 ms, past
    // the limit.
    ASSERT_TRUE(util::write_atomic(entry_.dir / "log.txt", "transcribing chunk 1\n"));
    runner_.advance(std::chrono::milliseconds(1900));
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find("transcribing chunk 1")) << "read again only after 2 s";
    runner_.advance(std::chrono::milliseconds(200));
    runner_.run(1);
    EXPECT_TRUE(runner_.log().find("transcribing chunk 1")) << runner_.log().dump();
}

}  // namespace
}  // namespace sorvik::ui::meetings
