// The shared widgets' geometry and colours as plain values: where the toggle switch's track and
// knob go and how they are coloured, which form a switch row takes, the navigation row's fills,
// glyph and badge places, the empty state's top space, the captions of icon buttons and time
// stamp buttons. The toolkit widgets draw exactly these, so the rules are tested here without a
// GUI context.
//
// Thread-safety: pure functions; any thread, at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/palette.hpp"

namespace sorvik::ui::theme {

// `v` rounded to the nearest 1/32 point (the toolkit's snapping of shapes).
float round_to_32nd(float v);

// The toggle switch: exactly 30 × 17 points.
inline constexpr float kSwitchWidth = 30.0f, kSwitchHeight = 17.0f;
struct SwitchShape {
    Rect track;
    float track_radius = 0;  // round(height / 2) = 9
    Color track_color;
    float knob_x = 0, knob_y = 0, knob_radius = 0;  // radius height / 2 − 2 = 6.5
    Color knob_color = rgb(255, 255, 255);
};
// The switch drawn in `allocated` (its 30 × 17 box, or a larger one), `on` its flag, `t` the
// flag's animated value (0 off … 1 on), `hovered` while the pointer is on it. The knob's centre
// travels between half the height from either end; its radius is `knob_radius`, or with 0 the
// height's half less 2.
SwitchShape switch_shape(Rect allocated, bool on, float t, bool hovered, bool dark, float knob_radius = 0);
// The onboarding's larger switch: 44 × 24, knob radius 9.
inline constexpr float kLargeSwitchWidth = 44.0f, kLargeSwitchHeight = 24.0f, kLargeSwitchKnob = 9.0f;

// A switch row's form: stacked below 520 points of available width, else side by side with a
// label column of 0.45 × the width, clamped to 180…340.
struct SettingRowForm {
    bool stacked = false;
    float label_width = 0;  // side by side only
};
SettingRowForm setting_row_form(float available_width);

// The navigation row's colours (the left panel passes card-alt, text, weak text, primary and
// warning) and what it draws where.
struct NavColors {
    Color selected_background, selected_text, normal_text, selected_icon, badge;
};
struct NavShape {
    std::optional<Color> background;  // none: no fill
    Color text_color, icon_color;
    float icon_size = 0, icon_x = 0;                 // icon centred at (icon_x, the row's centre)
    std::optional<float> label_x;                    // left edge of the label; none when compact
    float label_size = 14.5f;
    std::optional<std::string> badge_text;           // none: no badge
    float badge_x = 0, badge_y = 0, badge_radius = 9.0f;
};
inline constexpr float kNavRowHeight = 34.0f;
NavShape nav_shape(Rect row, const NavColors& colors, bool compact, bool selected, bool hovered, bool show_badge,
                   unsigned long long badge_count);

// Space above the empty state's glyph: 22 % of the available height, rounded to 1/32 point.
float empty_state_top_space(float available_height);

// A button caption: the glyph, two spaces and the text (the glyph and spaces stay for an empty
// text).
std::string icon_label(std::string_view glyph, std::string_view text);

}  // namespace sorvik::ui::theme
