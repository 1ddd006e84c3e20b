/*
 * Turns meetings into what the side panel shows: texts, a status chip per row, the header with its
 * search field, and the rows under day headings. For a chip, live facts about running work are
 * tried before the status stored with the meeting; the result passes through the tone's colours
 * into the drawn status line. The header ends by drawing the search row, which edits the caller's
 * search text and focus flag in place. The list body walks the rows once in the order given,
 * remembering the previous row's day to decide where a heading goes. Clicks and menu choices are
 * only written to the caller's slots.
 */
#include "ui/meetings/list.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "render/render.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

std::string with_icon(char32_t icon, std::string_view text) {
    return theme::glyph(icon) + " " + std::string(text);
}

// The text of a running activity's chip, or nothing once it has finished.
std::optional<std::string> activity_text(const activity::ActivityEntry& entry) {
    if (entry.finished) return std::nullopt;
    // Searched from the end, so when two steps run at once the later one in the list names the
    // chip: with "transcribe" and "speakers" both running, the text is "Identifying speakers…".
    for (auto it = entry.steps.rbegin(); it != entry.steps.rend(); ++it) {
        if (it->state != activity::StepState::Running) continue;
        const std::string_view key = it->name;
        if (key == "decode" || key == "transcribe") return std::string(i18n::tr("Transcribing…"));
        if (key == "refine") return std::string(i18n::tr("Cleaning up…"));
        if (key == "speakers") return std::string(i18n::tr("Identifying speakers…"));
        // A prefix match: whatever follows the colon gives the same text. A running step with a
        // name not listed here counts as writing notes.
        if (key.size() >= 4 && key.starts_with("doc:")) return std::string(i18n::tr("Writing documents…"));
        return std::string(i18n::tr("Writing notes…"));
    }
    // Not finished, yet no step is running: a set note turns "Working…" into "Waiting…".
    return std::string(entry.note ? i18n::tr("Waiting…") : i18n::tr("Working…"));
}

}  // namespace

// ---- Texts ------------------------------------------------------------------------------------------

std::chrono::year_month_day local_day(const model::DateTime& time) {
    // The offset is added before rounding down to days, so the day is the one on the wall clock
    // where the time was stored: 2025-03-05 23:30 UTC with an offset of +2 h becomes 01:30 and
    // gives 2025-03-06.
    const auto wall = std::chrono::floor<std::chrono::seconds>(time.instant) + time.offset;
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(wall));
}

std::string day_header(std::chrono::year_month_day day, std::chrono::year_month_day today) {
    // Day counts make the subtraction below right across month ends: the day before 2025-03-01 is
    // 2025-02-28. A day after today matches neither test and is shown as a date.
    const std::chrono::sys_days d{day};
    const std::chrono::sys_days t{today};
    if (d == t) return std::string(i18n::tr("Today"));
    if (d == t - std::chrono::days(1)) return std::string(i18n::tr("Yesterday"));
    static constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // c_encoding counts from 0 for Sunday, which is why the table starts with "Sun"; 2025-03-05
    // gives 3, "Wed".
    const unsigned weekday = std::chrono::weekday(d).c_encoding();
    return fmt::format("{:04}-{:02}-{:02} \u00B7 {}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()), i18n::tr(kWeekdays[weekday]));
}

// The namespace must stay in the call: the bare name would find this function as well.
std::string format_date_time(const meeting::MeetingEntry& m) { return meeting::format_date_time(m); }

// ---- The status chip --------------------------------------------------------------------------------

StatusChip status_chip(const StatusFacts& facts, const model::MeetingMeta& meta) {
    // A finished entry yields no text and falls through to the rules below, so it doesn't hide the
    // stored status. The two early returns carry no warning, even when the meeting has an error
    // stored.
    if (facts.activity)
        if (auto text = activity_text(*facts.activity))
            return {.text = with_icon(theme::icon::kCircleNotch, *text), .tone = ChipTone::Amber, .live = true};
    // Not marked live, so this chip doesn't make status_line ask for a repaint.
    if (facts.window_job || facts.service_processing)
        return {.text = std::string(i18n::tr("Working…")), .tone = ChipTone::Amber};
    StatusChip chip;
    using S = model::MeetingStatus;
    switch (meta.status) {
        case S::Recording: chip = {std::string(i18n::tr("Recording now")), ChipTone::Red}; break;
        case S::Recorded: chip = {std::string(i18n::tr("Recorded")), ChipTone::Neutral}; break;
        case S::Transcribing: chip = {std::string(i18n::tr("Transcribing…")), ChipTone::Amber}; break;
        case S::Transcribed: chip = {std::string(i18n::tr("Transcript ready")), ChipTone::Blue}; break;
        case S::Analyzing: chip = {std::string(i18n::tr("Writing notes…")), ChipTone::Amber}; break;
        case S::Analyzed: chip = {std::string(i18n::tr("Notes ready")), ChipTone::Green}; break;
        case S::Failed: chip = {std::string(i18n::tr("Failed")), ChipTone::Red}; break;
    }
    // Set after the switch because the cases assign the whole chip, which would reset the warning.
    // An analyzed meeting with an error keeps its green "Notes ready" and gains the warning icon.
    if (meta.status != S::Failed && meta.error) chip.warning = meta.error;
    return chip;
}

ChipColors chip_colors(ChipTone tone, const theme::Palette& p) {
    switch (tone) {
        case ChipTone::Neutral: return {p.weak_text, p.card_alt};
        case ChipTone::Red: return {p.danger, p.danger_tint};
        case ChipTone::Amber: return {p.warning, p.warning_tint};
        case ChipTone::Blue: return {p.blue, p.card_alt};
        case ChipTone::Green: return {p.success, p.success_tint};
    }
    // Reached only by a value outside the enumerators; it looks like Neutral.
    return {p.weak_text, p.card_alt};
}

void status_line(w::Gui& g, const StatusChip& chip, const w::Body& details) {
    const theme::Palette& p = theme::palette(g.dark());
    w::horizontal(g, [&] {
        if (chip.warning) {
            w::label(g, theme::glyph(theme::icon::kWarning), {.color = p.warning});
            w::hover_text(g, *chip.warning);
        }
        const ChipColors colours = chip_colors(chip.tone, p);
        w::status_chip(g, chip.text, colours.text, colours.fill);
        if (details) details();
    });
    // Asked for again whenever a live chip is drawn, so the step's text keeps up without user
    // input, and the requests end once the chip is no longer live.
    if (chip.live) g.repaint_after(std::chrono::milliseconds(500));
}

// ---- The list header ----------------------------------------------------------------------------

std::optional<std::string> description_line(std::string_view description) {
    // Trimmed before the first line is taken, so leading blank lines don't count:
    // "\n\nBudget\nDetails" gives "Budget".
    const std::string_view trimmed = base::trim_unicode_space(description);
    if (trimmed.empty()) return std::nullopt;
    return std::string(util::first_line(trimmed));
}

void search_row(w::Gui& g, std::string& search_text, bool& focus_search) {
    const theme::Palette& p = theme::palette(g.dark());
    // Read and cleared in one step, so one request focuses the field for one frame; a flag left
    // set would pull the focus back on the next frames.
    const bool request = std::exchange(focus_search, false);
    // Taken before the field can change the text, so the width kept free and the clear button
    // agree within a frame. After the first typed letter the button appears on the next frame.
    const bool has_text = !search_text.empty();
    w::horizontal(g, [&] {
        const float width = std::max(1.0f, w::available_width(g) - (has_text ? 36.0f : 0.0f));
        const theme::FontKey key{theme::Family::Proportional, theme::FontStyle::Regular, 11.5f};
        const w::Vec2 size = w::painted_size(g, "Ctrl+K", key);
        // The hint ends before the badge: a longer translation is cut with its ellipsis.
        const float hint_room = width - 10 - (size.x + 10 + 8) - 8;
        // With a field 300 wide and a badge text 40 wide, the hint gets 300 - 10 - 58 - 8 = 224:
        // the field's left padding, the badge with its distance from the right edge, and a gap. A
        // very narrow field would go negative, hence the clamp to 0.
        const std::string hint = w::cut_to_width(
            g, theme::glyph(theme::icon::kMagnifyingGlass) + "  " + std::string(i18n::tr("Search titles, notes, transcripts…")),
            {}, std::max(0.0f, hint_room));
        const w::Response field = w::text_field(
            g, "search", search_text,
            {.hint = hint, .width = width, .min_height = 30, .padding = w::Vec2{10, 6}, .request_focus = request});
        // The shortcut's badge inside the field's right end: painted only, it takes no input.
        if (search_text.empty() && !field.focused) {
            // The box is 5 wider than its text on either side, 2 taller above and below, and
            // centred on the field's height. For a field 300 by 30 at the origin and text 40 by
            // 12, it is 50 by 16 at (242, 7).
            const w::Rect box{field.rect.right() - 8 - (size.x + 10), field.rect.y + field.rect.h / 2 - (size.y + 4) / 2,
                              size.x + 10, size.y + 4};
            w::stroke_rect(g, box, p.border, 1, 4, "search-badge");
            w::paint_text(g, "Ctrl+K", key, p.faint_text, {box.x + 5, box.y + box.h / 2});
        }
        if (has_text) {
            const w::ButtonStyle clear{.id = "search-clear", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                       .hint = std::string(i18n::tr("Clear"))};
            if (w::button(g, theme::glyph(theme::icon::kCross), clear).clicked) search_text.clear();
        }
    });
}

// `filter_controls` is called without a test and must hold a function; `promises` may be empty.
void list_header(w::Gui& g, const HeaderInputs& in, const std::function<void(std::string_view)>& filter_controls,
                 const w::Body& promises) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string label = in.project ? in.project->name : std::string(i18n::tr("All meetings"));
    w::horizontal(g, [&] {
        if (in.project) {
            // The dot on the middle of the project's name beside it, a 19-point title that stands
            // the frame's padding below the row's top.
            const float title = w::text_size(g, label, {.size = 19, .strong = true, .family = w::script_family(label)}).y;
            // The dot sits at the middle of this spot, so its height sets the dot's height: a
            // title 22 high gives a spot 36 high with its centre at 18, which is 7 of padding plus
            // half the title.
            const w::Response spot = w::hotspot(g, "project-filter-dot", {14, title + 14}, false);
            const project::Rgb rgb = project::parse_color(*in.project);
            w::fill_circle(g, spot.rect.centre(), 5, {rgb.r, rgb.g, rgb.b, 255}, "project-filter-dot");
        }
        filter_controls(label);
    });
    if (in.project) {
        if (auto line = description_line(in.project->description)) {
            w::label(g, *line, {.color = p.weak_text, .family = w::script_family(*line), .truncate = true});
            w::hover_text(g, base::trim_unicode_space(in.project->description));
        }
        if (promises) promises();
    }
    w::add_space(g, 6);
    search_row(g, in.search_text, in.focus_search);
}

// ---- The list body ------------------------------------------------------------------------------

void meeting_list(w::Gui& g, const ListInputs& in, const RowContent& content, const RowMenu& menu,
                  std::optional<fs::path>& open, std::optional<MeetingListAction>& action) {
    const theme::Palette& p = theme::palette(g.dark());
    if (in.rows.empty()) {
        if (!in.query.empty())
            w::empty_state(g, theme::glyph(theme::icon::kMagnifyingGlass), i18n::tr("Nothing found"),
                           i18n::tr("Searched titles, participants, notes, documents and transcripts."));
        else
            w::empty_state(g, theme::glyph(theme::icon::kWaveform), i18n::tr("No meetings yet"),
                           i18n::tr("Join a call in Zoom, Teams, Google Meet, Slack or any other app and Sorvik "
                                    "records it by itself — no bot joins the call. Or import a recording."));
        // `open` and `action` keep what they held before.
        return;
    }
    // Empty at first, so the first row always gets a day header.
    std::optional<std::chrono::year_month_day> previous_day;
    for (const MeetingListRow& row : in.rows) {
        const meeting::MeetingEntry& m = *row.meeting;
        const std::chrono::year_month_day day = local_day(m.meta.created_at);
        // Worked out here and not inside the block, whose body is skipped for rows off the view;
        // otherwise the next drawn row would compare with the wrong day. Only neighbours are
        // compared, so rows must come grouped by day or a day's header appears twice.
        const bool new_day = previous_day != day;
        previous_day = day;
        // A row that opens a day is taller by its header, so its block goes under a different id
        // than the same row without one.
        const std::string& id = m.meta.id;
        // Rows off the view keep their place without being drawn (a list may hold thousands).
        w::lazy_block(g, new_day ? id + "/with-day" : id, [&] {
            if (new_day) {
                w::add_space(g, 8);
                w::label(g, day_header(day, in.today), {.color = p.faint_text, .strong = true});
                w::add_space(g, 2);
            }
            const bool selected = in.selected && *in.selected == id;
            const w::Response frame = w::framed(
                g,
                {.id = "meeting-row/" + id, .fill = selected ? std::optional(p.primary_tint) : std::nullopt,
                 .rounding = 10, .padding = {10, 8}, .content_width = std::max(1.0f, w::available_width(g) - 20)},
                [&] { content(row); });
            // The click area needs the frame's rectangle, which is known only after the content
            // has been laid out.
            const w::Response sense = w::sense_rect(g, "meeting-row-click/" + id, frame.rect);
            w::pointer_hand(g);
            if (sense.hovered && !selected) w::stroke_rect(g, frame.rect, p.border, 1, 10, "meeting-row-hover/" + id);
            if (sense.clicked) open = m.dir;
            if (menu) w::context_menu(g, "meeting-menu/" + id, [&] { menu(row, action); });
            w::add_space(g, 2);
        });
    }
}

std::string unreadable_meetings_text(std::size_t count) {
    if (count == 0) return {};
    if (count == 1) return std::string(i18n::tr("1 meeting could not be read"));
    // The number goes in through {n}, so a translation can place it where its grammar needs it.
    return i18n::tr_args("{n} meetings could not be read", {{"n", std::to_string(count)}});
}

}  // namespace sorvik::ui::meetings
