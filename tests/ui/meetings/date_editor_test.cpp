/*
 * Checks how a meeting's date is typed, previewed, saved and shown, plus the header and tab texts
 * next to it. Typed text is parsed into a found date, which feeds both the preview and
 * apply_date_editor; that call answers with whether to close the editor and, optionally, a write,
 * and the record on disk changes when jobs::write_meeting_job runs that write. The DateSave tests
 * share a stored 90-minute meeting in a temporary home with the zone set to Berlin, and read the
 * record back from disk. The widget test draws the editor on the headless runner.
 */
#include "ui/meetings/date_editor.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/header.hpp"
#include "ui/meetings/tabs.hpp"
#include "ui/theme/palette.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

using namespace std::chrono_literals;
using model::DateSource;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

// Without a time the clock part is zero and the last field is false. That flag is what tells a
// date alone from a meeting that really began at 00:00.
filedate::FoundDate found(int y, unsigned m, unsigned d, std::optional<filedate::TimeOfDay> time = std::nullopt) {
    return {std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}, time.value_or(filedate::TimeOfDay{}),
            time.has_value()};
}

TEST(DateEditor, PreviewOfWhatTheTextMeans) {
    struct Case {
        const char* text;
        DatePreview preview;
    };
    // The flag in a preview is true for the rows whose text gives no date, where the text is a
    // hint. An hour of one digit is padded: 7:05 reads back as 07:05.
    const Case cases[] = {
        {"2026-10-13", {"2026-10-13 (Tue) · start time unknown", false}},
        {"2026-10-13 10:00", {"2026-10-13 (Tue) 10:00", false}},
        {"2026-10-18 7:05", {"2026-10-18 (Sun) 07:05", false}},
        // A half-typed time is no date: the parser never saves a date alone for it.
        {"2026-10-13 10:", {"Type a date like 2026-10-13 10:00 (the time can be left out)", true}},
        {"next tuesday", {"Type a date like 2026-10-13 10:00 (the time can be left out)", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(date_preview(parse_meeting_date(c.text)), c.preview);
    }
}

class DateSave : public ::testing::Test {
protected:
    // Stores a finished meeting of 5400 seconds that began at 14:00 UTC, which is 15:00 in Berlin
    // in March. The length matters later, because a changed start has to move the end with it.
    void SetUp() override {
        auto at = model::parse_datetime("2025-03-05T14:00:00Z");
        ASSERT_TRUE(at);
        auto m = meeting::create_at(config_, "Weekly sync", model::Recorded{}, "", *at);
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        m->meta.duration_secs = 90 * 60;
        ASSERT_TRUE(meeting::save(*m));
        // The tests hand this copy to the editor and load the record again from its folder, so
        // they see what was written and not what is in memory.
        entry_ = *m;
    }
    // Members are built in the order they are declared, so keep it: home_ needs the path of dir_,
    // and both guards must exist before default_config() runs. They go in reverse order, home_
    // before the folder it points to.
    EnvGuard tz_{"TZ", "Europe/Berlin"};
    TempDir dir_;
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    config::Config config_ = config::default_config();
    meeting::MeetingEntry entry_;
};

TEST_F(DateSave, ADateAloneSavesMidnightAndTheDaySource) {
    // The last argument tells whether the meeting has notes. With false, the closing message
    // leaves out the advice to rewrite them.
    const DateSaved saved = apply_date_editor(entry_, found(2026, 10, 13), {.save = true}, false);
    EXPECT_TRUE(saved.close);
    ASSERT_TRUE(saved.write);
    EXPECT_EQ(saved.write->done_text, "Date changed.");
    // Nothing is stored until this call; apply_date_editor has just prepared the write.
    ASSERT_TRUE(jobs::write_meeting_job(*saved.write));
    auto stored = meeting::load(entry_.dir);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meta.date_source, DateSource::UserDay);
    // Midnight in Berlin (summer time, +02:00) is 22:00 UTC the day before.
    EXPECT_EQ(model::format_datetime(stored->meta.created_at), "2026-10-13T00:00:00+02:00");
    ASSERT_TRUE(stored->meta.ended_at);
    // The end is worked out again from the new start and the kept length: 00:00 plus 90 minutes is
    // 01:30 on the same day.
    EXPECT_EQ(stored->meta.ended_at->instant - stored->meta.created_at.instant, std::chrono::minutes(90));
    EXPECT_EQ(stored->meta.duration_secs, 90 * 60);
    // The source decides what the editor offers next time. For a day alone the midnight is left
    // out, so saving again does not turn it into a real start time.
    EXPECT_EQ(date_edit_text(stored->meta), "2026-10-13");
    const auto log = util::read_file(entry_.dir / "log.txt");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("date set by the user: 2026-10-13\n"), std::string::npos) << *log;
}

TEST_F(DateSave, ADateWithATimeSavesTheUserSourceAndAsksForARewriteWithNotes) {
    // The time makes the source User instead of UserDay, and 10:00 is taken as Berlin time, 08:00
    // UTC.
    const DateSaved saved = apply_date_editor(entry_, found(2026, 10, 13, filedate::TimeOfDay{10, 0, 0}), {.save = true}, true);
    ASSERT_TRUE(saved.write);
    EXPECT_EQ(saved.write->done_text, "Date changed. Rewrite the notes to use it.");
    ASSERT_TRUE(jobs::write_meeting_job(*saved.write));
    auto stored = meeting::load(entry_.dir);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->meta.date_source, DateSource::User);
    EXPECT_EQ(model::format_datetime(stored->meta.created_at), "2026-10-13T10:00:00+02:00");
    EXPECT_EQ(date_edit_text(stored->meta), "2026-10-13 10:00");
}

TEST_F(DateSave, CancelNothingAndTheSkippedHourSaveNothing) {
    const auto before = util::read_file(meeting::meta_path(entry_));
    ASSERT_TRUE(before);
    // Cancel wins nothing from the valid date beside it: the editor closes, and the comparison at
    // the end shows the record untouched.
    EXPECT_TRUE(apply_date_editor(entry_, found(2026, 10, 13), {.cancel = true}, false).close);
    // Save without a date is ignored and the editor stays open, so the user can go on typing.
    const DateSaved none = apply_date_editor(entry_, std::nullopt, {.save = true}, false);
    EXPECT_FALSE(none.close);
    EXPECT_FALSE(none.write);
    // 02:30 on 2026-03-29 does not exist in Berlin: the editor stays open and nothing is written.
    const DateSaved gap = apply_date_editor(entry_, found(2026, 3, 29, filedate::TimeOfDay{2, 30, 0}), {.save = true}, false);
    EXPECT_FALSE(gap.close);
    EXPECT_FALSE(gap.write);
    const auto after = util::read_file(meeting::meta_path(entry_));
    ASSERT_TRUE(after);
    // The whole file is compared byte by byte, so even a rewrite with the same date but other
    // details would show.
    EXPECT_EQ(*after, *before);
}

TEST_F(DateSave, AnUnwritableRecordFailsWithTheError) {
    // A folder where the record was: it can be neither read nor replaced.
    std::filesystem::remove(meeting::meta_path(entry_));
    std::filesystem::create_directory(meeting::meta_path(entry_));
    const DateSaved saved = apply_date_editor(entry_, found(2026, 10, 13), {.save = true}, false);
    // The editor can't know yet that the write will fail. It closes as usual, and the error comes
    // from the job.
    EXPECT_TRUE(saved.close);
    ASSERT_TRUE(saved.write);
    const Status stored = jobs::write_meeting_job(*saved.write);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().full().find("meeting.json"), std::string::npos) << stored.error().full();
    // The log must not report a date that was never stored, so a failed write leaves no line
    // there.
    EXPECT_FALSE(std::filesystem::exists(entry_.dir / "log.txt"));
}

TEST(DateEditor, SaveIsEnabledOnlyForADateAndEscapeCancels) {
    headless::FrameRunner runner;
    model::MeetingMeta meta;
    meta.source = model::Imported{};
    // The second field asks for the focus. The editor clears it once the text field has taken the
    // focus, otherwise it would pull the focus back on later frames.
    DateEditState edit{"soon", true};
    DateEditorOutput out;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
            // A click or key shows up in the output of a single frame. Collecting the flags in out
            // keeps them from being lost when a later frame reports nothing.
            DateEditorOutput frame_out;
            date_editor(g, meta, edit, parse_meeting_date(edit.text), theme::palette(false), frame_out);
            out.save = out.save || frame_out.save;
            out.cancel = out.cancel || frame_out.cancel;
        });
    });
    runner.run(2);
    EXPECT_FALSE(edit.focus_pending);
    EXPECT_TRUE(runner.find_id("meeting-date-text").checked);  // the field holds the focus at once
    EXPECT_FALSE(runner.find_id("meeting-date-save").enabled);
    runner.press(widgets::Key::Enter);  // no date yet: Enter saves nothing
    EXPECT_FALSE(out.save);
    // An imported meeting without a stored source: the note about the file's timestamp.
    EXPECT_TRUE(runner.log().find(
        "This date comes from the file's timestamp, which may be when the file was downloaded or copied."));
    // The text is parsed anew in each frame, so one more frame is enough to enable the button.
    edit.text = "2026-10-13";
    runner.run(1);
    EXPECT_TRUE(runner.find_id("meeting-date-save").enabled);
    runner.click_id("meeting-date-save");
    EXPECT_TRUE(out.save);
    // Cleared because the flag sticks; otherwise the check after Enter would pass on the earlier
    // click.
    out.save = false;
    // The click on the button may have moved the focus, so the field is clicked again before
    // Enter.
    runner.click_id("meeting-date-text");
    runner.press(widgets::Key::Enter);
    EXPECT_TRUE(out.save);
    runner.press(widgets::Key::Escape);
    EXPECT_TRUE(out.cancel);
}

TEST(MeetingHeader, DateItemLoginProblemsAndProviders) {
    model::MeetingMeta meta;
    meta.created_at = *model::parse_datetime("2025-03-05T14:07:00Z");
    meeting::MeetingEntry entry{"/tmp/m", meta};
    struct Case {
        model::Source source;
        std::optional<DateSource> date_source;
        DateItem item;
    };
    const std::string approx = "\uE108 2025-03-05 \u224814:07";
    // An imported meeting without a date source gets the approximate sign and the warning. A
    // recorded one is shown plainly, and a day set by the user drops the clock time although
    // created_at still holds 14:07.
    const Case cases[] = {
        {model::Recorded{}, std::nullopt, {"\uE108 2025-03-05 14:07", false, "Change the date"}},
        {model::Imported{}, std::nullopt,
         {approx, true,
          "Taken from the file's timestamp: it may be when the file was downloaded or copied, not when the meeting "
          "took place. Click to correct it."}},
        {model::Imported{}, DateSource::UserDay, {"\uE108 2025-03-05", false, "Change the date"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.text);
        entry.meta.source = c.source;
        entry.meta.date_source = c.date_source;
        const DateItem item = date_item(entry);
        EXPECT_EQ(item.text, c.item.text);
        EXPECT_EQ(item.warning, c.item.warning);
        EXPECT_EQ(item.hover, c.item.hover);
    }
    // Plain matching on the text, without regard to case. It accepts false hits such as 14010,
    // which contains 401.
    EXPECT_TRUE(login_problem("HTTP 401 from the provider"));
    EXPECT_TRUE(login_problem("error 14010"));  // the digits anywhere
    EXPECT_TRUE(login_problem("Please LOGIN again"));
    EXPECT_FALSE(login_problem("No space left on device"));

    // An error that names a provider's tool narrows the list to that one. Text that names none
    // gives the full list instead of an empty one.
    const auto codex = providers_to_point_out("Codex CLI (ChatGPT subscription) exited with status 1");
    ASSERT_EQ(codex.size(), 1U);
    EXPECT_EQ(codex.front(), llm::ProviderKind::CodexCli);
    EXPECT_EQ(providers_to_point_out("something else").size(), llm::kProviderKindCount);
    EXPECT_EQ(notes_caption(false), "Write notes");
    EXPECT_EQ(notes_caption(true), "Rewrite notes");
}

TEST(MeetingTabs, NarrowBarShowsIconsExceptTheSelectedTab) {
    // Tab 1 is selected. 759 is the last width that counts as narrow and 760 the first that has
    // room for the captions. A tab reduced to its icon carries its name as the hint, while a tab
    // with a caption has no hint.
    const auto narrow = tab_captions(759, 1);
    EXPECT_EQ(narrow[0].caption, "\uE63E");
    EXPECT_EQ(narrow[0].hint, "Notes");
    EXPECT_EQ(narrow[1].caption, "\uE16E  Transcript");
    EXPECT_TRUE(narrow[1].hint.empty());
    EXPECT_TRUE(narrow[1].selected);
    for (const TabCaption& c : tab_captions(760, 1)) EXPECT_TRUE(c.hint.empty()) << c.caption;
    EXPECT_EQ(tab_captions(760, 1)[3].caption, "\uE39A  Context & files");
}

}  // namespace
}  // namespace sorvik::ui::meetings
