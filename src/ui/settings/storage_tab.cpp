// The Storage tab's three cards and its jobs: the measurement, "Clean up now" and the folder
// picker of "Change…". A result waits in its slot until the tab is drawn again.
#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "ui/meetings/details_tab.hpp"
#include "ui/settings/settings.hpp"
#include "ui/settings/storage.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;
namespace fs = std::filesystem;
using i18n::tr;

namespace {

// These are code points, not text: each one goes through theme::glyph before a widget can draw it.
constexpr char32_t kFolderGlyph = 0xE24A, kDiskGlyph = 0xE15A, kBroomGlyph = 0xEC54, kOpenGlyph = 0xE256,
                   kLogsGlyph = 0xEAE8;

// Fallback wording for a day count that has no entry in the choice lists: 45 becomes "After 45
// days".
std::string after_days(std::uint32_t days) { return i18n::tr_args("After {n} days", {{"n", std::to_string(days)}}); }

}  // namespace

// Each entry pairs the stored setting with its translated text. The first part of the setting
// means removal right after the analysis, the second a number of days, and {false, 0} means never.
// Days is 0 in the entry where the first part is true, which audio_removal_shown relies on when it
// compares.
std::vector<std::pair<AudioRemoval, std::string>> audio_removal_choices() {
    constexpr std::pair<AudioRemoval, std::string_view> kChoices[] = {
        {{false, 0}, "Never"},          {{true, 0}, "As soon as the notes are written"},
        {{false, 7}, "After 1 week"},   {{false, 30}, "After 1 month"},
        {{false, 90}, "After 3 months"}, {{false, 180}, "After 6 months"},
        {{false, 365}, "After 1 year"}};
    std::vector<std::pair<AudioRemoval, std::string>> out;
    // Translated at each call and copied into owned strings, so the table itself can stay constant
    // and in English.
    for (const auto& [value, english] : kChoices) out.emplace_back(value, std::string(tr(english)));
    return out;
}

// Same scheme as audio_removal_choices with a plain day count as the value. 0 stands for never, so
// code that acts on the value has to test for 0 before comparing ages.
std::vector<std::pair<std::uint32_t, std::string>> meeting_deletion_choices() {
    constexpr std::pair<std::uint32_t, std::string_view> kChoices[] = {
        {0, "Never"},           {30, "After 1 month"}, {90, "After 3 months"},
        {180, "After 6 months"}, {365, "After 1 year"}, {730, "After 2 years"}};
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& [value, english] : kChoices) out.emplace_back(value, std::string(tr(english)));
    return out;
}

// Finds the text for the stored pair by searching the same list the combo offers, so the closed
// combo and its entries cannot disagree. A pair outside the list still gets a text: (false, 45)
// matches nothing and is shown as "After 45 days".
std::string audio_removal_shown(bool after_analysis, std::uint32_t days) {
    // Removal after the analysis wins over a day count stored beside it. (true, 30) becomes {true,
    // 0} and finds its entry; compared as it stands it would match nothing and be shown as "After
    // 30 days".
    const AudioRemoval stored{after_analysis, after_analysis ? 0 : days};
    for (auto& [value, shown] : audio_removal_choices())
        if (value == stored) return shown;
    return after_days(days);
}

// Looks the day count up in the offered choices and falls back to a plain count: 0 gives "Never",
// 30 gives "After 1 month", 14 gives "After 14 days".
std::string meeting_deletion_shown(std::uint32_t days) {
    for (auto& [value, shown] : meeting_deletion_choices())
        if (value == days) return shown;
    return after_days(days);
}

// Counts report rows whose age in whole days has reached the limit. It works on the report alone,
// so the answer is as old as the last measurement. With days at 0 it would count practically every
// row; cleanup_card asks only when the setting is not 0.
std::size_t meetings_older_than(const storage::StorageReport& report, std::uint32_t days, const model::DateTime& now) {
    std::size_t count = 0;
    const auto today = std::chrono::floor<std::chrono::seconds>(now.instant);
    for (const meeting::MeetingSummaryRow& row : report.rows) {
        // The division drops the started day: 29 days and 23 hours give 29, which is below a limit
        // of 30, while exactly 30 days give 30 and count. A meeting dated an hour ahead gives 0,
        // not -1.
        const auto age = (today - std::chrono::floor<std::chrono::seconds>(row.created_at.instant)).count() / 86400;
        // The limit is widened to a signed 64-bit number because the age can be negative; compared
        // as unsigned, a negative age could pass for a huge one.
        if (age >= std::int64_t{days}) ++count;
    }
    return count;
}

namespace {

// Draws the two folder rows and also collects the folder picker's answer. A new folder goes
// straight into ctx.config and is reported through changed; the row above was drawn from the old
// path, so the new one appears at the next draw.
void folders_card(w::Gui& g, SettingsContext& ctx, bool& changed) {
    StorageState& s = ctx.state.storage;
    const fs::path meetings = meeting::meetings_dir(ctx.config);
    const auto open = [&](const fs::path& dir) {
        if (ctx.opener) (void)ctx.opener->open_path(dir);  // a failure is not reported
    };
    settings_row(g, tr("Meetings folder"), base::display(meetings), "storage-meetings-folder", [&] {
        if (w::icon_button(g, theme::glyph(kOpenGlyph), tr("Open"), {.id = "storage-open-meetings"}).clicked) {
            std::error_code ec;
            // The folder may not exist yet, so it is created before it is opened. The error_code
            // overload keeps a failure from throwing out of the drawing code; opening is attempted
            // either way.
            fs::create_directories(meetings, ec);
            open(meetings);
        }
        // A filled slot means a picker is already open. The button stays disabled until the result
        // is taken below, so there is one picker at a time.
        const bool picking = s.picking.has_value();
        if (w::icon_button(g, theme::glyph(kFolderGlyph), tr("Change…"), {.id = "storage-change", .enabled = !picking})
                .clicked &&
            ctx.dialogs) {
            // The picker runs as a job, so drawing does not wait for the user's choice. The lambda
            // holds its own copy of the dialogs handle instead of a reference to ctx, which
            // belongs to the current draw.
            s.picking = jobs::JobSlot<Result<std::optional<fs::path>>>::spawn(
                g.repaint(), [dialogs = ctx.dialogs](const jobs::ProgressFn&) { return dialogs->pick_folder(""); });
        }
    });
    if (s.picking && s.picking->has_result()) {
        // The result is taken out before the slot is reset, since the reset destroys the job slot
        // that holds it.
        Result<std::optional<fs::path>> picked = *s.picking->take_result();
        s.picking.reset();
        // Two layers are checked: the Result for an error, then the optional for a folder. With
        // either one missing the setting keeps its value.
        if (picked && *picked) {
            ctx.config.storage_dir = base::display(**picked);
            // Another folder holds other meetings, so the current report no longer fits.
            // storage_section reads this flag at its next call, before it draws the cards.
            s.remeasure = true;
            changed = true;
        }
    }
    settings_row(g, tr("Sorvik's data folder"),
                 tr("Settings, speech-to-text models, logs and (unless you moved them) your meetings."),
                 "storage-data-folder", [&] {
                     if (w::icon_button(g, theme::glyph(kOpenGlyph), tr("Open"), {.id = "storage-open-data"}).clicked)
                         open(paths::app_dir());
                     if (w::icon_button(g, theme::glyph(kLogsGlyph), tr("Logs"), {.id = "storage-open-logs"}).clicked)
                         open(paths::logs_dir());
                 });
    w::add_space(g, 4);
}

// Draws one line of the size list. Its buttons for removing audio and deleting only put the
// meeting's folder into out for the caller to act on; "Show in folder" acts at once.
void meeting_row(w::Gui& g, SettingsContext& ctx, const meeting::MeetingSummaryRow& row, std::size_t i,
                 SettingsRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    // Widget ids come from the position in the list, not from the meeting. They are unique within
    // one draw, but the same id can belong to another meeting after a new report.
    const std::string key = "storage-row-" + std::to_string(i);
    // Laid out from the right edge: the buttons and the size keep their room, the title takes
    // what is left and is cut short to fit.
    const std::string size = storage::format_size(row.usage.total());
    std::optional<std::string> remove_text;
    if (row.usage.audio_bytes != 0)
        remove_text = i18n::tr_args("Remove the audio ({size})", {{"size", storage::format_size(row.usage.audio_bytes)}});
    const w::ButtonStyle icon_style{.min_size = {28, 28}, .text_size = 16};
    constexpr float kGap = 6;
    // Has to match the widgets drawn below, gaps included. With a size text of 50 and two buttons
    // of 28, right is 50 + 6 + 28 + 6 + 28 = 118; a removal button of 150 brings it to 274. A new
    // button in the row needs its width added here.
    float right = w::text_size(g, size).x + kGap + w::button_size(g, theme::glyph(theme::icon::kTrash), icon_style).x +
                  kGap + w::button_size(g, theme::glyph(kOpenGlyph), icon_style).x;
    if (remove_text) right += kGap + w::button_size(g, *remove_text).x;
    // Subtracts one more gap, the one between title and size: 600 available and 274 reserved leave
    // 320. The floor of 40 keeps a narrow window from giving a tiny or negative width.
    const float title_width = std::max(40.0f, w::available_width(g) - right - kGap);
    w::horizontal(g, [&] {
        w::framed(g, {.id = key + "/title", .content_width = title_width, .limit_width = true}, [&] {
            w::label(g, row.title, {.family = w::script_family(row.title), .truncate = true});
            w::hover_text(g, row.title);
            w::label(g, model::format_datetime(row.created_at).substr(0, 10), {.color = p.weak_text});
        });
        w::space(g, kGap);
        w::label(g, size);
        w::hover_text(g, meetings::usage_text(row.usage));
        w::space(g, kGap);
        if (remove_text) {
            // Audio without a transcript is the only source for one, so the button is disabled
            // until the meeting is transcribed and its hint says why.
            w::ButtonStyle style{.id = key + "/remove-audio", .enabled = row.has_transcript};
            if (!row.has_transcript) style.hint = tr("Not transcribed yet, so the audio is kept.");
            if (w::button(g, *remove_text, style).clicked) out.remove_audio = row.dir;
            w::space(g, kGap);
        }
        if (w::large_button(g, theme::glyph(theme::icon::kTrash), tr("Delete"), key + "/delete").clicked)
            out.delete_meeting = row.dir;
        w::space(g, kGap);
        if (w::large_button(g, theme::glyph(kOpenGlyph), tr("Show in folder"), key + "/show").clicked && ctx.opener)
            (void)ctx.opener->open_path(row.dir);
    });
}

// Shows the last report, or a spinner while there has been none. During a later measurement the
// old report stays on screen, because storage_section replaces it only when the new one is
// complete.
void space_card(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    StorageState& s = ctx.state.storage;
    w::add_space(g, 8);
    if (!s.report) {
        w::horizontal(g, [&] {
            w::spinner(g, 14, p.primary);
            w::label(g, tr("Measuring how much space your meetings take…"));
        });
        w::add_space(g, 4);
        return;
    }
    const storage::StorageReport& report = *s.report;
    w::horizontal(g, [&] {
        const std::string size = storage::format_size(report.totals.total());
        w::label(g, report.rows.size() == 1
                        ? i18n::tr_args("1 meeting takes {size}", {{"size", size}})
                        : i18n::tr_args("{n} meetings take {size}", {{"n", std::to_string(report.rows.size())},
                                                                     {"size", size}}));
        if (report.models_bytes != 0)
            w::label(g, i18n::tr_args("Speech-to-text models: {size}", {{"size", storage::format_size(report.models_bytes)}}),
                     {.color = p.weak_text});
        // The click only leaves a request. If a measurement is running, the request survives it
        // and storage_section starts another one afterwards.
        if (w::large_button(g, theme::glyph(theme::icon::kArrowClockwise), tr("Measure again"), "storage-measure").clicked)
            s.remeasure = true;
    });
    if (report.totals.total() != 0) w::weak_label(g, meetings::usage_text(report.totals));
    w::collapsing(g, tr("Meetings by size"), "storage-meetings", false, [&] {
        // Takes rows in the order of the report without sorting them, so the heading and the
        // "smaller meetings" line depend on the report listing the largest first. If kLargestRows
        // were 10, a report of 25 rows would show 10 and mention 15.
        const std::size_t shown = std::min(report.rows.size(), kLargestRows);
        for (std::size_t i = 0; i < shown; ++i) {
            if (i != 0) w::separator(g);
            meeting_row(g, ctx, report.rows[i], i, out);
        }
        if (report.rows.size() > kLargestRows)
            w::weak_label(g, i18n::tr_args("…and {n} smaller meetings.",
                                           {{"n", std::to_string(report.rows.size() - kLargestRows)}}));
    });
    w::add_space(g, 4);
}

// Edits the clean-up settings in place and raises changed for the caller. The widgets run from top
// to bottom on the same config, so the warning and the "Clean up now" job below already see a
// choice made higher up in this draw.
void cleanup_card(w::Gui& g, SettingsContext& ctx, bool& changed) {
    const theme::Palette& p = theme::palette(g.dark());
    StorageState& s = ctx.state.storage;
    config::Config& c = ctx.config;
    w::add_space(g, 8);
    w::weak_label(g, tr("Transcripts, notes and documents are kept. Without the audio you can no longer play a meeting "
                        "or transcribe it again. Audio is only removed once the meeting is transcribed."));
    w::add_space(g, 8);
    settings_row(g, tr("Remove the audio"), std::nullopt, "cleanup-audio-row", [&] {
        const auto choices = audio_removal_choices();
        w::combo(g, "cleanup-audio", audio_removal_shown(c.pipeline.delete_audio_after_analysis, c.cleanup.audio_after_days),
                 [&] {
                     for (std::size_t i = 0; i < choices.size(); ++i) {
                         if (w::selectable(g, choices[i].second, false, "cleanup-audio/" + std::to_string(i)).clicked) {
                             // Both fields are written together, so a choice leaves no remainder
                             // of the previous one: "After 1 month" stores false and 30, and "As
                             // soon as the notes are written" stores true and 0.
                             c.pipeline.delete_audio_after_analysis = choices[i].first.after_analysis;
                             c.cleanup.audio_after_days = choices[i].first.days;
                             changed = true;
                         }
                     }
                 });
    });
    // True when audio is removed by either route. Attachments go along with the audio, so their
    // option has no meaning without it.
    const bool removing = c.pipeline.delete_audio_after_analysis || c.cleanup.audio_after_days != 0;
    w::disabled(g, !removing, [&] {
        // The widget edits a copy, and the setting is written only while removal is on. The stored
        // choice therefore stays as it was for the time the row is disabled.
        bool attachments = c.cleanup.attachments;
        if (w::setting_row(g, tr("Also remove the files attached to the meeting (slides, videos…)"), attachments,
                           "cleanup-attachments") &&
            removing) {
            c.cleanup.attachments = attachments;
            changed = true;
        }
    });
    settings_row(g, tr("Delete whole meetings"), std::nullopt, "cleanup-delete-row", [&] {
        const auto choices = meeting_deletion_choices();
        w::combo(g, "cleanup-delete", meeting_deletion_shown(c.cleanup.delete_after_days), [&] {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                // Picking the entry already in force is ignored, so it does not raise changed.
                if (w::selectable(g, choices[i].second, choices[i].first == c.cleanup.delete_after_days,
                                  "cleanup-delete/" + std::to_string(i))
                        .clicked &&
                    choices[i].first != c.cleanup.delete_after_days) {
                    c.cleanup.delete_after_days = choices[i].first;
                    changed = true;
                }
            }
        });
    });
    // Warns before the setting takes its toll. It needs a report to count from, so nothing is
    // shown until the first measurement is in, and 0 is excluded because it means never.
    if (c.cleanup.delete_after_days != 0 && s.report) {
        const std::size_t older = meetings_older_than(*s.report, c.cleanup.delete_after_days, model::DateTime::now());
        if (older != 0) {
            w::separator(g);
            w::label(g,
                     i18n::tr_args("{n} meetings are already older than this and will be deleted (with their "
                                   "transcripts and notes).",
                                   {{"n", std::to_string(older)}}),
                     {.color = p.danger, .wrap = true});
            w::add_space(g, 8);
        }
    }
    w::separator(g);
    // A filled slot means a clean-up is under way. It disables the button and changes its text,
    // and the click is checked against it again, since assigning a new job would replace the
    // running one's slot.
    const bool running = s.cleaning.has_value();
    if (w::icon_button(g, theme::glyph(kBroomGlyph), running ? tr("Cleaning up…") : tr("Clean up now"),
                       {.id = "cleanup-now", .enabled = !running})
            .clicked &&
        !running) {
        // The job works on a copy that already holds a choice made in this frame; the page
        // writes that choice after drawing, in this same frame.
        s.cleaning = jobs::JobSlot<std::string>::spawn(
            g.repaint(), [config = config::clone_config(c)](const jobs::ProgressFn&) {
                return jobs::cleanup_job(config, model::DateTime::now());
            });
    }
    w::add_space(g, 4);
}

}  // namespace

// The order matters: finished jobs are collected first, then a measurement is started if one is
// due, and the cards are drawn last from the updated state. Requests go out through out, and the
// return value tells the caller that ctx.config was edited.
bool storage_section(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    StorageState& s = ctx.state.storage;
    bool changed = false;
    if (s.measuring && s.measuring->has_result()) {
        s.report = *s.measuring->take_result();
        s.measuring.reset();
    }
    // The job's summary becomes a message, and meetings_changed tells the caller that its view of
    // the meetings is outdated. Since this comes before the check below, the new measurement can
    // start in the same call.
    if (s.cleaning && s.cleaning->has_result()) {
        out.messages.push_back({.text = *s.cleaning->take_result(), .error = false});
        s.cleaning.reset();
        out.meetings_changed = true;
        s.remeasure = true;
    }
    // Due when there is no report yet or one was asked for, but never while another measurement
    // runs.
    if (!s.measuring && (!s.report || s.remeasure)) {
        // Cleared at the start, not at the end, so a request made during the measurement is kept
        // and leads to one more.
        s.remeasure = false;
        // The job gets its own copy of the config, because it outlives this draw and the cards go
        // on editing the original.
        s.measuring = jobs::JobSlot<storage::StorageReport>::spawn(
            g.repaint(), [config = config::clone_config(ctx.config)](const jobs::ProgressFn&) {
                return jobs::storage_report_job(config);
            });
    }
    section_card(g, theme::glyph(kFolderGlyph), tr("Where Sorvik keeps its files"), [&] { folders_card(g, ctx, changed); });
    section_card(g, theme::glyph(kDiskGlyph), tr("Space used"), [&] { space_card(g, ctx, out); });
    section_card(g, theme::glyph(kBroomGlyph), tr("Free up space automatically"), [&] { cleanup_card(g, ctx, changed); });
    return changed;
}

}  // namespace sorvik::ui::settings
