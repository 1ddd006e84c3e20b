/*
 * Holds the colour tables of the visual sets and speakers, and the arithmetic on 8-bit channels.
 * Fading goes through premultiplied values and back to straight alpha, while lightening works on
 * the straight channels and makes the result opaque. A speaker's colour is computed from the label
 * alone, plus the appearance for "ME", so it stays the same from call to call without stored
 * state.
 */
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvik::ui::theme {
namespace {

// The clamp comes first because converting a float outside the range of uint8_t is undefined.
// Callers add 0.5 beforehand, which turns the truncation into rounding.
std::uint8_t clamp_truncate(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

const VisualColors kLightVisuals = {with_alpha(kLightPalette.primary, 153), rgb(244, 245, 248), rgb(255, 255, 255),
                                    kLightPalette.card};
const VisualColors kDarkVisuals = {with_alpha(kDarkPalette.primary, 153), rgb(16, 17, 20), rgb(27, 28, 33),
                                   kDarkPalette.card};

constexpr std::array<Color, 8> kSpeakerColors = {
    rgb(236, 128, 70), rgb(46, 184, 132), rgb(181, 112, 232), rgb(232, 89, 142),
    rgb(200, 165, 40), rgb(56, 178, 205), rgb(160, 120, 90),  rgb(120, 140, 230),
};

std::uint8_t mul_rounded(std::uint8_t v, std::uint8_t alpha) {
    return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * alpha / 255.0));
}

}  // namespace

Color premultiplied(Color c) { return {mul_rounded(c.r, c.a), mul_rounded(c.g, c.a), mul_rounded(c.b, c.a), c.a}; }

Color scaled(Color c, float factor) {
    const Color p = premultiplied(c);
    auto mul = [factor](std::uint8_t v) { return clamp_truncate(static_cast<float>(v) * factor + 0.5f); };
    const std::uint8_t alpha = mul(p.a);
    // Divides by the new alpha to return to straight colour; alpha 0 would divide by zero and
    // gives black. Small alphas lose precision: 79 at alpha 30 and factor 0.6 is stored as 9,
    // fades to 5 at alpha 18, and comes back as 71.
    auto straight = [alpha](std::uint8_t v) -> std::uint8_t {
        if (alpha == 0) return 0;
        return static_cast<std::uint8_t>(std::min(255L, std::lround(v * 255.0 / alpha)));
    };
    return {straight(mul(p.r)), straight(mul(p.g)), straight(mul(p.b)), alpha};
}

Color lightened(Color c) {
    auto mul = [](std::uint8_t v) { return clamp_truncate(static_cast<float>(v) * 1.15f + 0.5f); };
    return {mul(c.r), mul(c.g), mul(c.b), 255};
}

const VisualColors& visual_colors(bool dark) { return dark ? kDarkVisuals : kLightVisuals; }

Color speaker_table_color(std::size_t index) { return kSpeakerColors[index % kSpeakerColors.size()]; }

Color speaker_color(std::string_view label, bool dark) {
    if (label == "ME") return dark ? rgb(110, 168, 254) : rgb(37, 99, 235);
    if (label.empty()) return kSpeakerColors[0];
    // The digits of the label, read as one number; one too large for 64 bits counts as 0.
    std::uint64_t n = 0;
    bool overflow = false;
    for (char ch : label) {
        if (ch < '0' || ch > '9') continue;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying whether n × 10 + digit still fits. The flag stays set because n
        // wraps and may look small again after further digits.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        n = n * 10 + digit;
    }
    if (overflow) n = 0;
    // The base shifts equal numbers apart: "S1" takes entry 3 and "L1" entry 5. Reducing n first
    // keeps the sum from wrapping.
    const std::uint64_t base = label.front() == 'L' ? 4 : label.front() == 'S' ? 2 : 0;
    return kSpeakerColors[(base + n % 8) % 8];
}

}  // namespace sorvik::ui::theme
