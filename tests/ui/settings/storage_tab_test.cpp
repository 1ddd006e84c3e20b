// The Storage tab: the clean-up choices as stored and shown, the largest-meetings list drawn from
// a report, and the measurement and the clean-up on their jobs.
#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/platform/fake.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::settings {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;

// For literals known to be valid: the result of parsing is dereferenced directly.
model::DateTime at(std::string_view text) { return *model::parse_datetime(text); }

// The notes setting is looked at first, then the days. A number that is one of the choices shows
// that choice's label, any other shows as "After N days". Audio and whole meetings have separate
// choices, so 730 reads "After 730 days" for one and "After 2 years" for the other.
TEST(StorageChoicesTest, StoredValuesShowAsTheirChoiceOrAsDays) {
    struct Case {
        bool after_analysis;
        std::uint32_t days;
        std::string shown;
    };
    const Case cases[] = {{false, 0, "Never"},
                          {true, 30, "As soon as the notes are written"},  // the notes setting wins
                          {false, 30, "After 1 month"},
                          {false, 14, "After 14 days"},
                          {false, 730, "After 730 days"}};  // no two-year choice for the audio
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(audio_removal_shown(c.after_analysis, c.days), c.shown);
    }
    EXPECT_EQ(meeting_deletion_shown(730), "After 2 years");
    EXPECT_EQ(meeting_deletion_shown(7), "After 7 days");  // no week choice for whole meetings
}

TEST(StorageChoicesTest, OlderCountUsesWholeDaysFromTheStart) {
    storage::StorageReport report;
    for (const char* when : {"2025-01-01T10:00:00Z", "2025-01-31T10:00:01Z", "2025-01-31T10:00:00Z"})
        report.rows.push_back({.created_at = at(when)});
    // 30 days after the last one to the second; the other is a second short of it.
    EXPECT_EQ(meetings_older_than(report, 30, at("2025-03-02T10:00:00Z")), 2u);
    // The same clock time at +01:00 is an hour earlier, 09:00 UTC. The limit moves to 09:00 on 31
    // January, before both meetings of that day, and only the one from 1 January is left.
    EXPECT_EQ(meetings_older_than(report, 30, at("2025-03-02T10:00:00+01:00")), 1u);
}

// Starts on the Storage tab and redraws the page over these members each frame. The folder,
// measuring and clean-up jobs finish outside the frames, so tests wait for a result and then run a
// frame for the page to take it.
class StorageTabTest : public ::testing::Test {
protected:
    sorvik::testing::TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    headless::FrameRunner runner{{.display = {1100, 2400}}};
    config::Config config;
    std::uint8_t tab = static_cast<std::uint8_t>(SettingsTab::Storage);
    SettingsState state;
    ai::AiPageState ai;
    StartAtLogin login{.is_enabled = [] { return false; }, .enable = [] { return Status{}; },
                       .disable = [] { return Status{}; }};
    int saves = 0;
    // Overwritten by each frame, so a request would be lost when another frame follows. The
    // callback therefore copies what the tests check into the members below, which keep it.
    SettingsRequests last;
    std::vector<ai::DownloadNotice> messages;
    bool meetings_changed = false;
    std::optional<fs::path> removed, deleted;
    // Shared with the page, so a test can queue answers here and afterwards read which dialogs
    // were asked for.
    std::shared_ptr<platform::FakeFileDialogs> dialogs = std::make_shared<platform::FakeFileDialogs>();

    void SetUp() override {
        runner.on_frame([this](widgets::Gui& g) {
            SettingsContext ctx{.config = config, .tab = tab, .checks = {}, .state = state, .ai = ai,
                                .start_at_login = login, .dialogs = dialogs};
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] { last = settings_page(g, ctx); });
            saves += last.save ? 1 : 0;
            meetings_changed = meetings_changed || last.meetings_changed;
            if (last.remove_audio) removed = last.remove_audio;
            if (last.delete_meeting) deleted = last.delete_meeting;
            for (auto& m : last.messages) messages.push_back(std::move(m));
        });
    }
    bool shown(std::string_view text) { return runner.log().find(text) != nullptr; }
    const widgets::Item& item(std::string_view id) {
        const widgets::Item* found = runner.log().find_id(id);
        if (!found) throw std::runtime_error("no " + std::string(id) + " in\n" + runner.log().dump());
        return *found;
    }
    // Waiting for the result is not enough: the page collects it while drawing, hence the extra
    // frame. A failed assertion leaves only this helper, and the calling test goes on.
    void wait_for_report() {
        ASSERT_TRUE(sorvik::testing::eventually([&] { return state.storage.measuring && state.storage.measuring->has_result(); }));
        runner.run(1);
    }
};

TEST_F(StorageTabTest, FirstDisplayMeasuresAnEmptyFolder) {
    runner.run(1);
    EXPECT_TRUE(shown("Measuring how much space your meetings take…"));
    wait_for_report();
    EXPECT_TRUE(shown("0 meetings take 0 B")) << runner.log().dump();
    // No model files exist in the fresh home, so their line is left out instead of showing a zero
    // size.
    EXPECT_EQ(runner.log().find("Speech-to-text models", widgets::Kind::Label), nullptr);
    // Taking the result empties the job, which leaves room for the next measurement.
    EXPECT_FALSE(state.storage.measuring.has_value());
    // "Measure again" starts one new measurement on the next frame; the old numbers stay meanwhile.
    runner.click_id("storage-measure");
    runner.run(1);
    ASSERT_TRUE(state.storage.measuring.has_value());
    // The wish to measure again is cleared as the job starts; if it stayed set, another
    // measurement would follow this one.
    EXPECT_FALSE(state.storage.remeasure);
    EXPECT_TRUE(shown("0 meetings take 0 B"));
    wait_for_report();
    EXPECT_FALSE(state.storage.measuring.has_value());
    EXPECT_EQ(saves, 0);
}

TEST_F(StorageTabTest, LargestMeetingsListAndItsRequests) {
    storage::StorageReport report;
    // One more meeting than the 50 the list shows, so "Meeting 49" is the last one drawn and the
    // line below counts 1 more.
    for (int i = 0; i < 51; ++i) {
        // Rows 0 and 1 are the biggest and the others are equal, so the report already runs from
        // large to small and storage-row-N belongs to meeting N. The folders are never created:
        // the list is drawn from the report alone.
        meeting::MeetingSummaryRow row{.dir = home.path() / ("m" + std::to_string(i)),
                                       .title = "Meeting " + std::to_string(i),
                                       .created_at = at("2025-03-05T14:00:00+09:00"),
                                       .usage = {.other_bytes = 1000}};
        if (i == 0) row.usage.audio_bytes = 5'000'000;  // audio, no transcript
        if (i == 1) {
            row.usage.audio_bytes = 2'000'000;
            row.has_transcript = true;
        }
        // Thirty repeats make the title far wider than the row, which forces it to be shortened.
        if (i == 3)
            for (int words = 0; words < 30; ++words) row.title += " and the quarterly plan";
        report.rows.push_back(row);
        report.totals.other_bytes += 1000;
    }
    state.storage.report = report;
    runner.run(2);
    runner.click_id("storage-meetings");
    EXPECT_TRUE(shown("Meeting 49"));
    EXPECT_FALSE(shown("Meeting 50"));
    EXPECT_TRUE(shown("…and 1 smaller meetings."));
    EXPECT_TRUE(shown("2025-03-05"));  // in the offset it was stored with
    // Audio without a transcript cannot be removed, so row 0 has the button greyed. Row 1 has both
    // and can be clicked, and row 2 has no audio and therefore no button.
    EXPECT_FALSE(item("storage-row-0/remove-audio").enabled);
    EXPECT_TRUE(item("storage-row-1/remove-audio").enabled);
    EXPECT_EQ(runner.log().find_id("storage-row-2/remove-audio"), nullptr);
    EXPECT_EQ(item("storage-row-1/remove-audio").text, "Remove the audio (2 MB)");
    // Laid out from the right edge: the last buttons line up, and a long title is cut to fit.
    for (const char* row : {"storage-row-1/show", "storage-row-2/show", "storage-row-3/show"})
        EXPECT_NEAR(item(row).rect.right(), item("storage-row-0/show").rect.right(), 1) << row;
    EXPECT_LE(item("storage-row-3/show").rect.right(), item("central").rect.right());
    // Found by its full title, which stays the item's id although the drawn text is cut and ends
    // in "…".
    const widgets::Item& cut = item(report.rows[3].title);
    EXPECT_TRUE(cut.text.ends_with("…")) << cut.text;
    EXPECT_LT(cut.rect.right(), item("storage-row-3/show").rect.x);

    runner.click_id("storage-row-0/remove-audio");  // disabled: asks nothing
    EXPECT_FALSE(removed);
    runner.click_id("storage-row-1/remove-audio");
    // The request carries the meeting's folder. The fixture only records it, so the test sees
    // which row was meant without anything being removed.
    EXPECT_EQ(removed, home.path() / "m1");
    runner.click_id("storage-row-2/delete");
    EXPECT_EQ(deleted, home.path() / "m2");
    EXPECT_EQ(saves, 0);
}

TEST_F(StorageTabTest, CleanupChoicesStoreBothSettings) {
    state.storage.report = storage::StorageReport{};
    config.cleanup.audio_after_days = 14;
    runner.run(2);
    EXPECT_EQ(item("cleanup-audio").text, "After 14 days");
    // Opens the box, draws its list, clicks an entry and draws the result. The number in an
    // entry's id is its position in the list, not a number of days: entry 3 stores 30 days.
    const auto pick = [&](std::string_view id) {
        runner.click_id("cleanup-audio");
        runner.run(1);
        runner.click_id(id);
        runner.run(1);
    };
    pick("cleanup-audio/0");  // never
    EXPECT_EQ(config.cleanup.audio_after_days, 0u);
    // The audio stays: the attachments switch cannot be turned on.
    runner.click_id("cleanup-attachments");
    EXPECT_FALSE(config.cleanup.attachments);
    // The two settings exclude each other when picked here: this choice turns on removal after the
    // notes and leaves the days at 0, and picking a month turns it off again as it stores 30.
    pick("cleanup-audio/1");  // as soon as the notes are written
    EXPECT_TRUE(config.pipeline.delete_audio_after_analysis);
    EXPECT_EQ(config.cleanup.audio_after_days, 0u);
    pick("cleanup-audio/3");  // after 1 month
    EXPECT_FALSE(config.pipeline.delete_audio_after_analysis);
    EXPECT_EQ(config.cleanup.audio_after_days, 30u);
    runner.click_id("cleanup-attachments");
    EXPECT_TRUE(config.cleanup.attachments);
    // Three picks and one successful switch. The click on the attachments switch while audio was
    // kept forever adds nothing.
    EXPECT_EQ(saves, 4);
}

TEST_F(StorageTabTest, ChangeAsksForAFolderAndMeasuresItCancelChangesNothing) {
    state.storage.report = storage::StorageReport{};
    runner.run(2);
    // The fake dialog has no answer queued, which counts as cancelling. The job still ends with a
    // result, and the page must take it without changing the folder or asking for a save.
    runner.click_id("storage-change");  // cancelled: no answer queued
    ASSERT_TRUE(sorvik::testing::eventually([&] { return state.storage.picking && state.storage.picking->has_result(); }));
    runner.run(1);
    EXPECT_TRUE(config.storage_dir.empty());
    EXPECT_EQ(saves, 0);
    const fs::path elsewhere = home.path() / "elsewhere";
    // Queued before the click, because the dialog may look for its answer as soon as the job
    // starts.
    dialogs->answer({elsewhere});
    runner.click_id("storage-change");
    ASSERT_TRUE(sorvik::testing::eventually([&] { return state.storage.picking && state.storage.picking->has_result(); }));
    runner.run(1);
    EXPECT_EQ(config.storage_dir, elsewhere.string());
    EXPECT_EQ(saves, 1);
    // Either state will do: the new measurement may only be noted for the next frame or already be
    // running.
    EXPECT_TRUE(state.storage.remeasure || state.storage.measuring.has_value());
    // Both attempts opened a folder dialog, so the cancelled one did not block the next.
    EXPECT_EQ(dialogs->requests(), (std::vector<std::string>{"folder: ", "folder: "}));
}

TEST_F(StorageTabTest, DeletionWarningCountsOldMeetingsOnceReportExists) {
    config.cleanup.delete_after_days = 30;
    storage::StorageReport report;
    // With a limit of 30 days the meeting from 2020 is over it and the one created now is not, so
    // the warning must say 1 and not 2.
    report.rows.push_back({.title = "Old", .created_at = at("2020-01-01T10:00:00Z")});
    report.rows.push_back({.title = "New", .created_at = model::DateTime::now()});
    state.storage.report = report;
    runner.run(2);
    const widgets::Item* warning =
        runner.log().find("1 meetings are already older than this and will be deleted (with their transcripts and notes).");
    ASSERT_NE(warning, nullptr) << runner.log().dump();
    EXPECT_EQ(warning->color, theme::palette(false).danger);
}

TEST_F(StorageTabTest, CleanUpNowRunsOnceAndReportsAsAShortMessage) {
    state.storage.report = storage::StorageReport{};
    runner.run(2);
    runner.click_id("cleanup-now");
    ASSERT_TRUE(state.storage.cleaning.has_value());
    // No frame is run while waiting, so the job and its result stay in place until the next frame
    // collects them.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return state.storage.cleaning->has_result(); }));
    runner.run(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Nothing to clean up with these settings.");
    EXPECT_FALSE(messages[0].error);
    // Raised after each finished clean-up here, even though nothing was removed, so whoever lists
    // the meetings reads them again.
    EXPECT_TRUE(meetings_changed);
    EXPECT_TRUE(item("cleanup-now").enabled);
    EXPECT_TRUE(state.storage.measuring.has_value());  // measured again after the clean-up
}

}  // namespace
}  // namespace sorvik::ui::settings
