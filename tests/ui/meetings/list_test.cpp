// The meeting list's texts: day headers in the meeting's own offset, the status chip's rules in
// their order, and the filtered project's description line.
#include "ui/meetings/list.hpp"

#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"

namespace sorvik::ui::meetings {
namespace {

using namespace std::chrono;

// For literals that are known to parse: the result is used without a check.
model::DateTime at(std::string_view text) { return *model::parse_datetime(text); }

TEST(MeetingList, DayHeadersUseTheStoredOffset) {
    // A fixed day in place of the clock's, so that "Today" and "Yesterday" mean the same on each
    // run.
    const year_month_day today{year(2025), month(3), day(5)};
    struct Case {
        model::DateTime start;
        std::string header;
    };
    // The offset is set to zero by hand, so the case does not depend on the one that parsing
    // gives. The local day is then the 4th, one before `today`.
    model::DateTime late = at("2025-03-04T23:30:00Z");
    late.offset = hours(0);
    // 23:30 in a zone two hours behind is still the 4th there, though it is the 5th in UTC.
    model::DateTime behind{sys_days(year_month_day{year(2025), month(3), day(5)}) + minutes(90), -hours(2)};
    // The opposite case: 23:00 UTC on the 4th is 01:00 on the 5th two hours ahead, so a header
    // taken from the UTC day would wrongly say "Yesterday".
    model::DateTime ahead{sys_days(year_month_day{year(2025), month(3), day(4)}) + hours(23), hours(2)};
    // Days before yesterday show the date with its weekday. The last case lies in the year before,
    // which must not change the form.
    const Case cases[] = {
        {{sys_days(today) + hours(9), hours(0)}, "Today"},
        {late, "Yesterday"},
        {behind, "Yesterday"},
        {ahead, "Today"},
        {{sys_days(year_month_day{year(2025), month(3), day(2)}), hours(0)}, "2025-03-02 \u00B7 Sun"},
        {{sys_days(year_month_day{year(2024), month(12), day(31)}) + hours(12), hours(0)}, "2024-12-31 \u00B7 Tue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The meeting's offset is used up in `local_day`; `day_header` then compares plain
        // calendar days.
        EXPECT_EQ(day_header(local_day(c.start), today), c.header);
    }
}

// An unfinished activity entry decides the chip first, then a window job or the service, and the
// stored status comes last. The first case shows it: the status is still Recorded, but the running
// step makes the chip say "Transcribing…".
TEST(MeetingList, StatusChipRulesInTheirOrder) {
    // Stands in front of the text only for chips that come from an activity entry. A window job,
    // the service and a stored status show their text without it.
    const std::string spin = theme::glyph(theme::icon::kCircleNotch) + " ";
    // Builds one activity entry from step names and states. The order of `steps` matters, because
    // of several running steps the last one names the chip.
    const auto running = [](std::vector<std::pair<std::string, activity::StepState>> steps, bool note = false,
                            bool finished = false) {
        activity::ActivityEntry e;
        for (auto& [name, state] : steps) e.steps.push_back({.name = name, .state = state});
        if (note) e.note = "waiting for the AI gate";
        // Only whether the time is set counts here: an entry that has one is skipped, even if a
        // step in it still says Running.
        if (finished) e.finished = activity::Clock::now();
        return e;
    };
    using S = activity::StepState;
    using M = model::MeetingStatus;
    struct Case {
        std::string what;
        StatusFacts facts;
        M status;
        std::optional<std::string> error;
        StatusChip chip;
    };
    // With no running step the entry still counts: finished steps alone give "Working…", and a
    // note without steps gives "Waiting…". A stored error goes along with "Transcript ready" as a
    // warning, but is left out for Failed.
    const Case cases[] = {
        {"transcribe step", {running({{"decode", S::Done}, {"transcribe", S::Running}})}, M::Recorded, {},
         {spin + "Transcribing…", ChipTone::Amber, {}, true}},
        {"latest running step wins", {running({{"speakers", S::Running}, {"refine", S::Running}})}, M::Recorded, {},
         {spin + "Cleaning up…", ChipTone::Amber, {}, true}},
        {"speakers", {running({{"speakers", S::Running}})}, M::Transcribed, {}, {spin + "Identifying speakers…", ChipTone::Amber, {}, true}},
        {"document", {running({{"notes", S::Done}, {"doc:brief", S::Running}})}, M::Transcribed, {},
         {spin + "Writing documents…", ChipTone::Amber, {}, true}},
        {"\"doc:\" alone is a document step", {running({{"doc:", S::Running}})}, M::Transcribed, {},
         {spin + "Writing documents…", ChipTone::Amber, {}, true}},
        {"other step", {running({{"notes", S::Running}})}, M::Transcribed, {}, {spin + "Writing notes…", ChipTone::Amber, {}, true}},
        {"between steps", {running({{"decode", S::Done}})}, M::Recorded, {}, {spin + "Working…", ChipTone::Amber, {}, true}},
        {"waiting", {running({}, true)}, M::Recorded, {}, {spin + "Waiting…", ChipTone::Amber, {}, true}},
        {"a finished entry is ignored", {running({{"transcribe", S::Running}}, false, true)}, M::Analyzed, {},
         {"Notes ready", ChipTone::Green}},
        {"window job", {.window_job = true}, M::Recorded, {}, {"Working…", ChipTone::Amber}},
        {"service", {.service_processing = true}, M::Recorded, {}, {"Working…", ChipTone::Amber}},
        {"recording", {}, M::Recording, {}, {"Recording now", ChipTone::Red}},
        {"recorded", {}, M::Recorded, {}, {"Recorded", ChipTone::Neutral}},
        {"transcribing", {}, M::Transcribing, {}, {"Transcribing…", ChipTone::Amber}},
        {"analyzing", {}, M::Analyzing, {}, {"Writing notes…", ChipTone::Amber}},
        {"transcribed with an error", {}, M::Transcribed, "the AI did not answer",
         {"Transcript ready", ChipTone::Blue, "the AI did not answer"}},
        {"failed shows no warning", {}, M::Failed, "decoding failed", {"Failed", ChipTone::Red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::MeetingMeta meta;
        meta.status = c.status;
        meta.error = c.error;
        // Compares the whole chip, so a wrong tone or a warning too many fails as well as a wrong
        // text.
        EXPECT_EQ(status_chip(c.facts, meta), c.chip);
    }
    const theme::Palette& light = theme::palette(false);
    EXPECT_EQ(chip_colors(ChipTone::Blue, light).text, light.blue);
    EXPECT_EQ(chip_colors(ChipTone::Blue, light).fill, light.card_alt);
    EXPECT_EQ(chip_colors(ChipTone::Red, theme::palette(true)).fill, theme::palette(true).danger_tint);
}

// Meetings the list could not read are counted under it, one form for one meeting.
TEST(MeetingList, UnreadableMeetingsLine) {
    EXPECT_EQ(unreadable_meetings_text(0), "");
    EXPECT_EQ(unreadable_meetings_text(1), "1 meeting could not be read");
    EXPECT_EQ(unreadable_meetings_text(2), "2 meetings could not be read");
    // The language is shared by the whole test program, so it must be set back at the end or later
    // tests would get Russian texts. The check in between is an EXPECT, which does not leave the
    // test early and skip that step.
    i18n::set_current_ui_language(i18n::UiLanguage::Russian);
    EXPECT_EQ(unreadable_meetings_text(3), "Не удалось прочитать встречи: 3");
    i18n::set_current_ui_language(i18n::UiLanguage::English);
}

TEST(MeetingList, DescriptionLine) {
    struct Case {
        std::string description;
        std::optional<std::string> line;
    };
    // The line is the first one that is not blank, trimmed at both ends: blank lines and the
    // indent before "Launch plan" are skipped, and the "\r" of a Windows line break is not kept. A
    // description of nothing but white space gives no line at all, rather than an empty one.
    const Case cases[] = {
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"\n\n  Launch plan\nsecond line", "Launch plan"},
        {"One line\r\n", "One line"},
        {"a\r\nb", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(description_line(c.description), c.line);
    }
}

}  // namespace
}  // namespace sorvik::ui::meetings
