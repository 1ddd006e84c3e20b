/*
 * Draws the bottom strip and the time stamp buttons, and plays nothing itself. The strip only
 * supplies the frame and row around the caller's bar, while a button hands a start time back to
 * its caller.
 */
#include "ui/meetings/player.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/md/md.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {

bool has_player_strip(const meeting::MeetingEntry& entry) { return !meeting::audio_tracks(entry).empty(); }

void player_strip(widgets::Gui& g, const PlayerStripView& view,
                  const std::function<void(const PlayerStripView&)>& bar) {
    const theme::Palette& p = theme::palette(g.dark());
    widgets::framed(g,
                    {.id = "player", .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12,
                     .padding = {12, 8}},
                    [&] { widgets::horizontal(g, [&] { bar(view); }); });
}

std::optional<double> timestamp_button(widgets::Gui& g, std::optional<double> seconds, std::string_view id) {
    if (!seconds) return std::nullopt;
    const std::string caption = md::timestamp_caption(*seconds);
    // The key falls back to the caption, so two buttons showing the same time get the same key
    // unless the caller passes its own id.
    const std::string key = id.empty() ? fmt::format("timestamp-{}", caption) : std::string(id);
    const widgets::Response r =
        widgets::button(g, caption,
                        {.id = key, .frameless = true, .text_size = widgets::kSmallSize,
                         .text_color = theme::palette(g.dark()).primary, .hint = std::string(i18n::tr("Play from here"))});
    widgets::pointer_hand(g);
    // Only the frame of the click yields a time, so the caller must use it at once.
    if (!r.clicked) return std::nullopt;
    return md::timestamp_start(*seconds);
}

}  // namespace sorvik::ui::meetings
