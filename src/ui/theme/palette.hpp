// The window's colours: the seventeen-role palette in its light and dark shades, the colours of
// the visual sets beyond it, the speaker colours of transcripts, and the colour arithmetic the
// shared widgets use (hover lightening, fading). Everything the window draws takes its colours
// from here, by the appearance of the frame (Gui::dark).
//
// Colours are straight alpha, as the GUI toolkit takes them. The four tints are their colour at
// reduced opacity; `premultiplied` gives the values a premultiplying renderer stores.
//
// Thread-safety: constants and pure functions; any thread, at once.
// Failures: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/theme/geometry.hpp"

namespace sorvik::ui::theme {

struct Palette {
    Color background;        // central area, panel fill of the visual sets
    Color panel_background;  // left panel
    Color card;              // cards, windows, dialogs, toasts
    Color card_alt;          // code blocks, key chips, selected navigation row
    Color border;            // borders, separators, the switch's off track
    Color text;
    Color weak_text;
    Color faint_text;        // placeholders, struck-through text
    Color primary;           // accent: switch on, links, bullets
    Color primary_tint;      // selection, pressed widgets, quote bar
    Color danger;
    Color danger_tint;
    Color success;
    Color success_tint;
    Color warning;
    Color warning_tint;
    Color blue;              // informational accents
    friend bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr Palette kLightPalette{
    .background = {250, 250, 252, 255},
    .panel_background = {242, 243, 246, 255},
    .card = {255, 255, 255, 255},
    .card_alt = {244, 245, 250, 255},
    .border = {226, 228, 235, 255},
    .text = {28, 30, 36, 255},
    .weak_text = {96, 100, 114, 255},
    .faint_text = {150, 154, 166, 255},
    .primary = {79, 82, 221, 255},
    .primary_tint = {79, 82, 221, 30},
    .danger = {220, 53, 69, 255},
    .danger_tint = {220, 53, 69, 28},
    .success = {25, 150, 90, 255},
    .success_tint = {25, 150, 90, 28},
    .warning = {196, 125, 10, 255},
    .warning_tint = {196, 125, 10, 30},
    .blue = {37, 99, 235, 255},
};

inline constexpr Palette kDarkPalette{
    .background = {22, 23, 27, 255},
    .panel_background = {17, 18, 21, 255},
    .card = {31, 33, 38, 255},
    .card_alt = {40, 42, 49, 255},
    .border = {48, 50, 58, 255},
    .text = {232, 233, 237, 255},
    .weak_text = {160, 163, 175, 255},
    .faint_text = {110, 113, 125, 255},
    .primary = {99, 102, 241, 255},
    .primary_tint = {99, 102, 241, 46},
    .danger = {239, 83, 80, 255},
    .danger_tint = {239, 83, 80, 40},
    .success = {52, 199, 123, 255},
    .success_tint = {52, 199, 123, 36},
    .warning = {240, 173, 60, 255},
    .warning_tint = {240, 173, 60, 40},
    .blue = {96, 165, 250, 255},
};

// The shades of the dark (`dark` true) or the light appearance.
constexpr const Palette& palette(bool dark) { return dark ? kDarkPalette : kLightPalette; }

// Colours of the two visual sets beyond the palette.
struct VisualColors {
    Color hover_border;        // primary at alpha 153: the border of a hovered widget
    Color extreme_background;  // behind everything
    Color text_field;          // background of text fields
    Color faint_background;    // striped rows: the card colour
};
const VisualColors& visual_colors(bool dark);

// `c` at opacity `alpha` out of 255.
constexpr Color with_alpha(Color c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }

// The channels × alpha / 255, rounded: how a premultiplying renderer stores the colour.
Color premultiplied(Color c);

// The colour faded: each premultiplied channel × `factor`, 0.5 added, clamped to 0…255 and
// truncated (0.6 for a hovered navigation row), given back with straight alpha.
Color scaled(Color c, float factor);

// The colour 15 % lighter, as the toggle switch shows it under the pointer: red, green and blue
// × 1.15 + 0.5, clamped and truncated; alpha 255.
Color lightened(Color c);

// The colour of speaker `label` in transcripts: "ME" (exactly) takes its own colour per
// appearance; otherwise the digits of the label make a number n and the first letter a base
// (L 4, S 2, anything else 0), and the colour is entry (base + n) mod 8 of a fixed table.
Color speaker_color(std::string_view label, bool dark);

// The speaker colour table's entry `index` (0 to 7).
Color speaker_table_color(std::size_t index);

}  // namespace sorvik::ui::theme
