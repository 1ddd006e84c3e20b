// The window's colours: the seventeen-role palette in its light and dark shades, the speaker
// colours of transcripts, and the colour arithmetic the shared widgets use (hover lightening,
// fading, translucent tints). Colours are stored as the GUI toolkit stores them: 8-bit red,
// green, blue and alpha with the colour channels premultiplied by alpha.
//
// Thread-safety: constants and pure functions; any thread, at once.
// Failures: none.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvik::ui::theme {

// A colour with premultiplied alpha: an opaque colour has a = 255 and its channels as they are.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// `c` (opaque) at opacity `alpha` out of 255, premultiplied: each channel × alpha / 255, rounded.
Rgba with_alpha(Rgba c, std::uint8_t alpha);

// Each of the four premultiplied channels × `factor`, 0.5 added, clamped to 0…255 and
// truncated: the toolkit's "gamma multiply" used to fade a fill (0.6 for a hovered row).
Rgba scaled(Rgba c, float factor);

// The colour 15 % lighter, as the toggle switch shows it under the pointer: red, green and blue
// × 1.15 + 0.5, clamped and truncated; alpha 255.
Rgba lightened(Rgba c);

// The colour as a straight (not premultiplied) RGBA value packed the way Dear ImGui's ImU32 is
// (red in the low byte). Premultiplied channels are divided back by alpha.
std::uint32_t to_packed_straight(Rgba c);

// The palette of one appearance. Field names follow the roles; the four tints are translucent.
struct Palette {
    Rgba background, panel_background, card, card_alt, border, text, weak_text, faint_text;
    Rgba primary, primary_tint, danger, danger_tint, success, success_tint, warning, warning_tint;
    Rgba blue;
    bool operator==(const Palette&) const = default;
};

// The shades of the dark (`dark` true) or the light appearance.
const Palette& palette(bool dark);

// Colours of the two visual sets beyond the palette.
struct VisualColors {
    Rgba hover_border;         // primary at alpha 153
    Rgba extreme_background;   // behind everything
    Rgba text_field;           // background of text fields
};
const VisualColors& visual_colors(bool dark);

// The colour of speaker `label` in transcripts: "ME" (exactly) takes its own colour per
// appearance; otherwise the digits of the label make a number n and the first letter a base
// (L 4, S 2, anything else 0), and the colour is entry (base + n) mod 8 of a fixed table.
Rgba speaker_color(std::string_view label, bool dark);

// The speaker colour table's entry `index` (0 to 7).
Rgba speaker_table_color(std::size_t index);

}  // namespace sorvik::ui::theme
