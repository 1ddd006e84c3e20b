/*
 * Converts a meeting's start into editable text and the typed text back into a start to store.
 * date_edit_text fills the field, parse_meeting_date reads it, date_preview words the result, and
 * date_editor raises flags that apply_date_editor turns into a close and a write. The same parsed
 * value must reach the preview, the buttons and apply_date_editor, or the user could save
 * something other than what was shown. The write is only described here and handed back to the
 * caller.
 */
#include "ui/meetings/date_editor.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/meetings/list.hpp"
#include "util/local_time.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using model::DateSource;

namespace {

constexpr float kBodyWidth = 380;

// The encoding counts from Sunday as 0, so the default case stands for 6, Saturday.
std::string_view weekday_name(std::chrono::weekday day) {
    switch (day.c_encoding()) {
        case 0: return i18n::tr("Sun");
        case 1: return i18n::tr("Mon");
        case 2: return i18n::tr("Tue");
        case 3: return i18n::tr("Wed");
        case 4: return i18n::tr("Thu");
        case 5: return i18n::tr("Fri");
        default: return i18n::tr("Sat");
    }
}

// For these sources the clock time inside created_at carries no information and must not be shown
// as if it were known.
bool day_only(DateSource source) { return source == DateSource::FileNameDay || source == DateSource::UserDay; }

}  // namespace

DateSource effective_date_source(const model::MeetingMeta& meta) {
    if (meta.date_source) return *meta.date_source;
    return std::holds_alternative<model::Imported>(meta.source) ? DateSource::FileTime : DateSource::Recorded;
}

std::string date_edit_text(const model::MeetingMeta& meta) {
    const auto instant = std::chrono::floor<std::chrono::seconds>(meta.created_at.instant);
    // The offset is the one in force at the meeting's own instant, not today's, so a summer
    // meeting opened in winter keeps its wall time. With an offset of two hours, 08:00 UTC becomes
    // 10:00.
    const std::tm fields = util::wall_fields(instant + util::local_offset_at(instant));
    if (day_only(effective_date_source(meta))) return fmt::format("{:%Y-%m-%d}", fields);
    return fmt::format("{:%Y-%m-%d %H:%M}", fields);
}

// Shares the parser used on names, so the field accepts whatever date forms that parser does.
std::optional<filedate::FoundDate> parse_meeting_date(std::string_view text) { return filedate::date_from_name(text); }

DatePreview date_preview(const std::optional<filedate::FoundDate>& parsed) {
    if (!parsed) return {std::string(i18n::tr("Type a date like 2026-10-13 10:00 (the time can be left out)")), true};
    const std::chrono::year_month_day& day = parsed->date;
    const std::string date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                                         static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    // Going through sys_days derives the weekday from the date. 2026-10-13 at ten gives
    // "2026-10-13 (Tue) 10:00", and without a time "2026-10-13 (Tue) · start time unknown".
    const std::string weekday(weekday_name(std::chrono::weekday(std::chrono::sys_days(day))));
    if (!parsed->has_time) return {fmt::format("{} ({}) · {}", date, weekday, i18n::tr("start time unknown")), false};
    return {fmt::format("{} ({}) {:02}:{:02}", date, weekday, parsed->time.hour, parsed->time.minute), false};
}

void date_editor(w::Gui& g, const model::MeetingMeta& meta, DateEditState& edit,
                 const std::optional<filedate::FoundDate>& parsed, const theme::Palette& colours,
                 DateEditorOutput& output) {
    w::framed(g, {.id = "meeting-date-body", .content_width = kBodyWidth}, [&] {
        w::label(g, i18n::tr("When did the meeting take place?"), {.size = 17, .strong = true, .wrap = true});
        if (effective_date_source(meta) == DateSource::FileTime)
            w::label(g,
                     i18n::tr("This date comes from the file's timestamp, which may be when the file was downloaded "
                              "or copied."),
                     {.color = colours.weak_text, .wrap = true});
        w::space(g, 8);
        // The field takes the keyboard focus on the first frame after opening.
        const bool focus = std::exchange(edit.focus_pending, false);
        const w::Response field = w::text_field(g, "meeting-date-text", edit.text,
                                                {.hint = "2026-10-13 10:00", .min_height = 30, .request_focus = focus});
        // Enter ends the edit (the field lets go of the focus); not while a composition is confirmed.
        const bool enter_submits = field.focus_lost && g.key_pressed(w::Key::Enter) && !w::ime_composing(g);
        // `parsed` was computed before the field above took this frame's input, so the preview can
        // trail the typing by a frame.
        const DatePreview preview = date_preview(parsed);
        w::label(g, preview.text, {.color = preview.warning ? colours.warning : colours.weak_text, .wrap = true});
        w::space(g, 12);
        w::horizontal(g, [&] {
            const std::string save = fmt::format("\uE182  {}", i18n::tr("Save"));
            if (w::button(g, save, {.id = "meeting-date-save", .enabled = parsed.has_value(),
                                    .text_color = w::Color{255, 255, 255, 255}, .fill = colours.primary, .strong = true})
                    .clicked)
                output.save = true;
            // Enter does not pass through the button, so the check that disables the button for an
            // unreadable date is repeated here.
            if (enter_submits && parsed) output.save = true;
            if (w::button(g, i18n::tr("Cancel"), {.id = "meeting-date-cancel"}).clicked) output.cancel = true;
        });
        // While an input method is composing, Escape belongs to it. Without this check, dropping a
        // composition would close the editor and lose the text.
        if (g.key_pressed(w::Key::Escape) && !w::ime_composing(g)) output.cancel = true;
    });
}

DateSaved apply_date_editor(const meeting::MeetingEntry& entry, const std::optional<filedate::FoundDate>& parsed,
                            const DateEditorOutput& output, bool has_analysis) {
    // Tested first, so cancel wins if both flags are set in one frame.
    if (output.cancel) return {.close = true};
    if (!output.save || !parsed) return {};
    const auto instant = filedate::local_instant(*parsed);
    if (!instant) return {};  // a local time the clocks skip: nothing to save, the editor stays
    const model::DateTime start = model::DateTime::local(*instant);
    // The start is a full instant even when only a day was typed, so has_time travels with it to
    // keep the two cases apart. The toast mentions rewriting only if there are notes to rewrite.
    return {.close = true,
            .write = jobs::MeetingWrite{entry.dir, jobs::meeting_write::StartTime{start, parsed->has_time},
                                        std::string(has_analysis ? i18n::tr("Date changed. Rewrite the notes to use it.")
                                                                 : i18n::tr("Date changed."))}};
}

}  // namespace sorvik::ui::meetings
