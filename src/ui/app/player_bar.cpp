/*
 * Draws the playback strip of the open meeting and turns its clicks and drags into calls on the
 * shared player. Each frame first works out whether the player holds this meeting: if so, position
 * and length come from the player, otherwise the length comes from the meeting's record. The same
 * answer decides whether play and seek act on the player directly or go through `play_from`.
 */
#include "ui/app/player_bar.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "render/render.hpp"
#include "ui/meetings/player.hpp"
#include "ui/app/commands.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

namespace {

// In seconds. The buttons' hints spell out "10 s" on their own, so a change here needs those texts
// changed too.
constexpr double kSkip = 10;

w::ButtonStyle skip_button(std::string id, std::string hint) {
    return {.id = std::move(id), .frameless = true, .min_size = {28, 28}, .text_size = 16, .hint = std::move(hint)};
}

}  // namespace

std::string player_readout(double position, double duration) {
    return fmt::format("{} / {}", render::short_time(std::max(0.0, position)), render::short_time(std::max(0.0, duration)));
}

// Two decimals are written, then trailing zeros go: 1.5 becomes "1.50", then "1.5"; 1 becomes
// "1.00", "1." and at last "1".
std::string speed_text(float speed) {
    std::string text = fmt::format("{:.2f}", speed);
    while (text.ends_with('0')) text.pop_back();
    // The point is what stops the zero stripping, so it goes last; 10 would otherwise lose its own
    // zero.
    if (text.ends_with('.')) text.pop_back();
    return text + "×";
}

// With a duration of 600, a track from 100 and a width of 300, x = 175 is a quarter of the way and
// gives 150. A pointer beyond either end gives 0 or the full duration. The negated comparisons
// also turn NaN into 0.
double seek_target(double duration, float x, float left, float width) {
    if (!(duration > 0) || !(width > 0)) return 0;
    return duration * std::clamp(static_cast<double>(x - left) / width, 0.0, 1.0);
}

void player_bar(App& app, w::Gui& g) {
    if (!app.meeting_page.meeting || !meetings::has_player_strip(app.meeting_page.meeting->entry)) return;
    player::Player* p = app.playback.player.get();
    // Holding the right meeting is not enough: until the player knows the duration, the strip
    // keeps using the record's length.
    const bool loaded =
        p && app.playback.meeting_id && *app.playback.meeting_id == app.meeting_page.meeting->id() && p->duration();
    meetings::PlayerStripView view{.held = loaded};
    bool playing = false;
    if (loaded) {
        playing = p->poll();
        view.position = p->position();
        view.duration = static_cast<double>(*p->duration());
    } else {
        view.duration = app.meeting_page.meeting->entry.meta.duration_secs;
    }
    const theme::Palette& colours = theme::palette(g.dark());
    meetings::player_strip(g, view, [&](const meetings::PlayerStripView& v) {
        // The button stands before `loaded` in the condition so that it is drawn in either case;
        // only its effect depends on the audio.
        if (w::button(g, "\uE1A0", skip_button("player-back", std::string(i18n::tr("Back 10 s")))).clicked && loaded)
            p->seek(std::max(0.0, v.position - kSkip));
        if (w::button(g, playing ? "\uE39E" : "\uE3D0",
                      {.id = "player-play", .min_size = {34, 34}, .text_size = 18,
                       .text_color = w::Color{255, 255, 255, 255}, .fill = colours.primary,
                       .hint = std::string(i18n::tr("Play / pause (Space)")), .rounding = 18})
                .clicked) {
            if (loaded)
                p->toggle();
            else
                play_from(app, 0);
        }
        if (w::button(g, "\uE19E", skip_button("player-forward", std::string(i18n::tr("Forward 10 s")))).clicked && loaded)
            p->seek(v.position + kSkip);
        w::label(g, player_readout(v.position, v.duration), {.color = colours.weak_text, .family = theme::Family::Monospace});

        // The row's remaining width less the room of the speed and the follow switch.
        const float width = std::max(80.0f, w::available_width(g) - 120);
        // The seek bar never gets narrower than 80: with 500 left in the row it is 380 wide, with
        // 150 left it is 80.
        const w::Response seek = w::drag_hotspot(g, "player-seek", {width, 18});
        // The clamp keeps the knob on the track when the position runs past the duration, and a
        // zero duration gives 0 instead of a division by zero.
        const float fraction =
            v.duration > 0 ? static_cast<float>(std::clamp(v.position / v.duration, 0.0, 1.0)) : 0.0f;
        const float middle = seek.rect.y + seek.rect.h / 2;
        w::fill_rect(g, {seek.rect.x, middle - 2, seek.rect.w, 4}, colours.border, 2, "player-track");
        w::fill_rect(g, {seek.rect.x, middle - 2, seek.rect.w * fraction, 4}, colours.primary, 2, "player-played");
        w::fill_circle(g, {seek.rect.x + seek.rect.w * fraction, middle}, seek.hovered ? 7.0f : 5.0f, colours.primary,
                       "player-knob");
        if (v.duration > 0 && (seek.clicked || seek.dragged))
            if (const auto pointer = w::pointer_position(g)) {
                const double target = seek_target(v.duration, pointer->x, seek.rect.x, seek.rect.w);
                if (loaded)
                    p->seek(target);
                else
                    play_from(app, target);
            }

        float speed = p ? p->speed() : 1.0f;
        const float before = speed;
        w::combo(g, "speed", speed_text(speed), [&] {
            for (const float choice : kSpeedChoices)
                if (w::selectable(g, speed_text(choice), choice == speed, fmt::format("speed-{}", speed_text(choice))).clicked)
                    speed = choice;
        }, 56);
        // Compared with the value from before the menu, so the player is called only on a change.
        // The tolerance is far below the 0.25 between neighbouring choices.
        if (p && std::abs(speed - before) > 0.001f) p->set_speed(speed);

        // A toggle: filled while on.
        if (w::button(g, "\uE1D6",
                      {.id = "player-follow",
                       .fill = app.meeting_page.follow_playback ? std::optional<w::Color>(colours.primary_tint) : std::nullopt,
                       .hint = std::string(i18n::tr("Follow playback in the transcript"))})
                .clicked)
            app.meeting_page.follow_playback = !app.meeting_page.follow_playback;
    });
}

}  // namespace sorvik::ui::app
