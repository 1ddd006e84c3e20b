/*
 * Computes where the switch, the setting row, the navigation row and the empty state put their
 * parts, as plain values that a widget can draw. Results depend on the arguments and the constant
 * palettes alone, so equal input gives equal shapes. Colours come from the palette or the caller
 * and pass through the palette's lightening and fading for hover.
 */
#include "ui/theme/widget_geometry.hpp"

#include <algorithm>
#include <cmath>


namespace sorvik::ui::theme {

float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

namespace {

// The hovered track: 15 % lighter, unless that is white. The light look's border lightens to
// pure white, the card's colour and the knob's: a switch just turned off would vanish under the
// pointer until the pointer moved on. Such a colour is 15 % darker instead.
Color hovered_track(Color c) {
    // The light border 226, 228, 235 reaches 255 in all three channels, so it takes the darker
    // path and becomes 197, 198, 204.
    const Color lighter = lightened(c);
    if (lighter.r < 255 || lighter.g < 255 || lighter.b < 255) return lighter;
    const auto mul = [](std::uint8_t v) { return static_cast<std::uint8_t>(static_cast<float>(v) / 1.15f + 0.5f); };
    return {mul(c.r), mul(c.g), mul(c.b), 255};
}

}  // namespace

SwitchShape switch_shape(Rect allocated, bool on, float t, bool hovered, bool dark, float knob_radius) {
    const Palette& p = palette(dark);
    SwitchShape s;
    s.track = {round_to_32nd(allocated.x), round_to_32nd(allocated.y), round_to_32nd(allocated.w),
               round_to_32nd(allocated.h)};
    // A height of 17 gives 8.5, which std::round takes away from zero to 9. The knob's radius and
    // travel below use the unrounded half.
    s.track_radius = std::round(s.track.h / 2);
    const Color base = on ? p.primary : p.border;
    // The colour follows the flag at once; only the knob's position follows t.
    s.track_color = hovered ? hovered_track(base) : base;
    // Keeps the knob inside the track if the animated value overshoots.
    t = std::clamp(t, 0.0f, 1.0f);
    s.knob_radius = knob_radius > 0 ? knob_radius : s.track.h / 2 - 2;
    s.knob_y = s.track.centre().y;
    const float inset = s.track.h / 2;
    // For a 30 × 17 track at x = 0 the centre runs from 8.5 to 21.5, passing 15 at t = 0.5.
    s.knob_x = (1 - t) * (s.track.x + inset) + t * (s.track.right() - inset);
    return s;
}

// The label column is 234 points wide at a width of 520 and stops growing at 340 from about 756
// on.
SettingRowForm setting_row_form(float available_width) {
    if (available_width < 520.0f) return {true, 0};
    return {false, std::clamp(0.45f * available_width, 180.0f, 340.0f)};
}

NavShape nav_shape(Rect row, const NavColors& c, bool compact, bool selected, bool hovered, bool show_badge,
                   unsigned long long badge_count) {
    NavShape s;
    // Selection wins over hover, so a selected row looks the same under the pointer.
    if (selected) s.background = c.selected_background;
    else if (hovered) s.background = scaled(c.selected_background, 0.6f);
    s.text_color = selected ? c.selected_text : c.normal_text;
    s.icon_color = selected ? c.selected_icon : c.normal_text;
    if (compact) {
        s.icon_size = 19;
        s.icon_x = row.x + row.w / 2;
    } else {
        s.icon_size = 16;
        s.icon_x = row.x + 18;
        s.label_x = row.x + 38;
    }
    // A count of 0 leaves the badge text unset, which means no badge, whatever the flag says.
    if (show_badge && badge_count > 0) {
        s.badge_text = std::to_string(badge_count);
        if (compact) {
            s.badge_x = row.right() - 8;
            s.badge_y = row.y + 8;
        } else {
            s.badge_x = row.right() - 16;
            s.badge_y = row.centre().y;
        }
    }
    return s;
}

float empty_state_top_space(float available_height) { return round_to_32nd(0.22f * available_height); }

std::string icon_label(std::string_view glyph_text, std::string_view text) {
    std::string out(glyph_text);
    out += "  ";
    out += text;
    return out;
}

}  // namespace sorvik::ui::theme
