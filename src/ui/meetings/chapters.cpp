/*
 * Draws a meeting's chapters in time order and reports which one was clicked. Rows are sorted only
 * for display: the returned number, the widget ids and the current chapter all refer to positions
 * in view.analysis->chapters. The view's followed_chapter carries the current chapter from one
 * call to the next, which limits scrolling to the frame of a change. chapters_panel puts the list
 * in a scroll area and brings its result out through a captured variable.
 */
#include "ui/meetings/chapters.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "render/render.hpp"
#include "ui/meetings/chapter_menu.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

// Sorts positions instead of chapters, so callers can still index the stored vector: starts of 30,
// 10 and 20 give 1, 2, 0.
std::vector<std::size_t> chapter_order(std::span<const model::Chapter> chapters) {
    std::vector<std::size_t> order(chapters.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Total order of the starts, so a NaN start cannot break the sort.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strong_order(chapters[a].start, chapters[b].start) < 0;
    });
    return order;
}

std::optional<std::size_t> current_chapter(std::span<const model::Chapter> chapters, double position) {
    // The negated comparison also turns away a NaN position, which `position < 0` would let
    // through.
    if (!(position >= 0)) return std::nullopt;
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const double start = chapters[i].start;
        // Stored order need not follow the starts, so a later chapter is skipped and the scan goes
        // on. With starts 0, 60 and 120, position 59.6 already selects index 1, as 60 <= 60.1.
        if (!(start <= position + 0.5)) continue;
        if (!current || start >= chapters[*current].start) current = i;
    }
    return current;
}

std::optional<std::size_t> chapter_list(w::Gui& g, MeetingView& view, std::optional<std::size_t> current_chapter,
                                        bool follow) {
    if (!view.analysis) return std::nullopt;
    const theme::Palette& colours = theme::palette(g.dark());
    const std::vector<model::Chapter>& chapters = view.analysis->chapters;
    // Compared and stored even when `follow` is off, so turning it on later does not scroll until
    // the chapter next changes.
    const bool changed = current_chapter != view.followed_chapter;
    view.followed_chapter = current_chapter;
    std::optional<std::size_t> chosen;
    for (const std::size_t index : chapter_order(chapters)) {
        const model::Chapter& chapter = chapters[index];
        const bool current = current_chapter == index;
        const std::string id = fmt::format("chapter{}", index);
        // The fill is needed before the row's rectangle is known, so it uses the hover state left
        // by the previous frame.
        bool& hovered = g.flag("chapter-hover:" + id, false);
        const std::optional<w::Color> fill = current   ? std::optional<w::Color>(theme::scaled(colours.primary_tint, 0.6f))
                                             : hovered ? std::optional<w::Color>(colours.card_alt)
                                                       : std::nullopt;
        const std::string_view title = base::trim_unicode_space(chapter.title);
        const w::Response row = w::framed(g, {.id = id, .fill = fill, .rounding = 6, .padding = {6, 4}}, [&] {
            w::horizontal(g, [&] {
                w::label(g, render::short_time(chapter.start), {.color = current ? colours.primary : colours.faint_text});
                w::label(g, title, {.color = current ? colours.text : colours.weak_text, .strong = current,
                                    .family = w::script_family(title)});
            });
        });
        // Laid over the finished row, so time, title and padding react as one target.
        const w::Response sense = w::sense_rect(g, "sense-" + id, row.rect);
        hovered = sense.hovered;
        if (sense.hovered) w::pointer_hand(g);
        const std::string_view summary = base::trim_unicode_space(chapter.summary);
        if (!summary.empty()) w::hover_text(g, summary);
        if (sense.clicked) chosen = index;
        if (current && follow && changed) w::scroll_to(g, row.rect);
    }
    return chosen;
}

bool chapters_panel_shown(std::uint8_t tab, bool show_chapters, bool wide, const MeetingView& view) {
    return tab == 1 && show_chapters && wide && view.transcript && view.analysis && !view.analysis->chapters.empty();
}

std::optional<std::size_t> chapters_panel(w::Gui& g, bool& show_chapters, std::string_view meeting_id,
                                          MeetingView& view, std::optional<std::size_t> current_chapter,
                                          bool follow) {
    chapter_panel_header(g, show_chapters);
    w::space(g, 4);
    std::optional<std::size_t> chosen;
    w::scroll_area(g, fmt::format("chapters:{}", meeting_id), w::available_height(g),
                   [&] { chosen = chapter_list(g, view, current_chapter, follow); });
    return chosen;
}

}  // namespace sorvik::ui::meetings
