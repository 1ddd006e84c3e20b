/*
 * Draws the controls around a meeting's chapter list, as a menu or as a panel header, and the row
 * that shows an error. Nothing is remembered here: a click is reported through the caller's
 * references, which are otherwise left untouched, so the caller has to reset them. The panel
 * header and the error row measure their close button before drawing it, to know how much room the
 * rest may take.
 */
#include "ui/meetings/chapter_menu.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/meetings/chapters.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using theme::glyph;

namespace {

constexpr char32_t kChapters = 0xE2F2, kClose = 0xE4F6, kWarning = 0xE4E2;
constexpr float kMenuWidth = 300, kMenuHeight = 420;
constexpr std::size_t kHoverChars = 800;

w::ButtonStyle close_style(std::string id, std::string hint) {
    return {.id = std::move(id), .frameless = true, .min_size = {28, 28}, .text_size = 16, .hint = std::move(hint)};
}

}  // namespace

void chapters_menu_body(w::Gui& g, std::optional<std::size_t>& pick, MeetingView& view,
                        std::optional<std::size_t> current) {
    w::framed(g, {.id = "chapters-menu", .content_width = kMenuWidth, .limit_width = true}, [&] {
        w::scroll_area(g, "chapters-menu/list", kMenuHeight, [&] {
            // `pick` is written only when a chapter was chosen, so an earlier value survives a
            // frame without a click.
            if (const auto chosen = chapter_list(g, view, current, false)) {
                pick = chosen;
                w::close_menu(g);
            }
        });
    });
}

void hide_chapters_button(w::Gui& g, bool& show_chapters) {
    if (w::button(g, glyph(kClose), close_style("hide-chapters", std::string(i18n::tr("Hide chapters")))).clicked)
        show_chapters = false;
}

void chapter_panel_header(w::Gui& g, bool& show_chapters) {
    const std::string title = glyph(kChapters) + "  " + std::string(i18n::tr("Chapters"));
    // Used only for measuring; it must match the style hide_chapters_button draws with, or the
    // button would not end at the right edge.
    const w::ButtonStyle style = close_style("hide-chapters", std::string(i18n::tr("Hide chapters")));
    w::horizontal(g, [&] {
        const float used = w::text_size(g, title, {.strong = true}).x + w::button_size(g, glyph(kClose), style).x;
        const float row = w::available_width(g);
        w::label(g, title, {.strong = true});
        // Pushes the button to the right: a row of 300 with 120 used gets a space of 180. In a
        // narrow row 8 points remain.
        w::space(g, std::max(8.0F, row - used));
        hide_chapters_button(g, show_chapters);
    });
}

std::string error_hover(std::string_view error) { return std::string(base::utf8_prefix(error, kHoverChars)); }

void dismiss_error_button(w::Gui& g, bool& dismiss) {
    if (w::button(g, glyph(kClose), close_style("banner-dismiss", std::string(i18n::tr("Dismiss")))).clicked)
        dismiss = true;
}

// Shows only the first line, with the font family picked for that line's script; the hover text
// starts from the whole error.
void first_line_label(w::Gui& g, std::string_view error, w::Color text) {
    const std::string_view line = util::first_line(error);
    w::label(g, line, {.color = text, .wrap = true, .family = w::script_family(line)});
    w::hover_text(g, error_hover(error));
}

void error_banner_row(w::Gui& g, bool& dismiss, w::Color red, std::string_view error, w::Color text) {
    const w::ButtonStyle style = close_style("banner-dismiss", std::string(i18n::tr("Dismiss")));
    // Measured ahead because the text comes before the button in the row.
    const float button = w::button_size(g, glyph(kClose), style).x;
    w::horizontal(g, [&] {
        w::label(g, glyph(kWarning), {.color = red, .size = 18});
        // The text wraps in the room the button leaves at the right edge.
        const float room = std::max(40.0F, w::available_width(g) - button - 16);
        // With 400 points available and a 28-point button the text gets 356; it keeps at least 40
        // however narrow the row is.
        w::framed(g, {.id = "banner-text", .content_width = room, .limit_width = true},
                  [&] { first_line_label(g, error, text); });
        dismiss_error_button(g, dismiss);
    });
}

}  // namespace sorvik::ui::meetings
