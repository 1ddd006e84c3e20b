#include "ui/theme/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvik::ui::theme {
namespace {

std::uint8_t clamp_truncate(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

const Palette kLight = [] {
    Palette p;
    p.background = rgb(250, 250, 252);
    p.panel_background = rgb(242, 243, 246);
    p.card = rgb(255, 255, 255);
    p.card_alt = rgb(244, 245, 250);
    p.border = rgb(226, 228, 235);
    p.text = rgb(28, 30, 36);
    p.weak_text = rgb(96, 100, 114);
    p.faint_text = rgb(150, 154, 166);
    p.primary = rgb(79, 82, 221);
    p.primary_tint = with_alpha(p.primary, 30);
    p.danger = rgb(220, 53, 69);
    p.danger_tint = with_alpha(p.danger, 28);
    p.success = rgb(25, 150, 90);
    p.success_tint = with_alpha(p.success, 28);
    p.warning = rgb(196, 125, 10);
    p.warning_tint = with_alpha(p.warning, 30);
    p.blue = rgb(37, 99, 235);
    return p;
}();

const Palette kDark = [] {
    Palette p;
    p.background = rgb(22, 23, 27);
    p.panel_background = rgb(17, 18, 21);
    p.card = rgb(31, 33, 38);
    p.card_alt = rgb(40, 42, 49);
    p.border = rgb(48, 50, 58);
    p.text = rgb(232, 233, 237);
    p.weak_text = rgb(160, 163, 175);
    p.faint_text = rgb(110, 113, 125);
    p.primary = rgb(99, 102, 241);
    p.primary_tint = with_alpha(p.primary, 46);
    p.danger = rgb(239, 83, 80);
    p.danger_tint = with_alpha(p.danger, 40);
    p.success = rgb(52, 199, 123);
    p.success_tint = with_alpha(p.success, 36);
    p.warning = rgb(240, 173, 60);
    p.warning_tint = with_alpha(p.warning, 40);
    p.blue = rgb(96, 165, 250);
    return p;
}();

const VisualColors kLightVisuals = {with_alpha(kLight.primary, 153), rgb(244, 245, 248), rgb(255, 255, 255)};
const VisualColors kDarkVisuals = {with_alpha(kDark.primary, 153), rgb(16, 17, 20), rgb(27, 28, 33)};

constexpr std::array<Rgba, 8> kSpeakerColors = {
    rgb(236, 128, 70), rgb(46, 184, 132), rgb(181, 112, 232), rgb(232, 89, 142),
    rgb(200, 165, 40), rgb(56, 178, 205), rgb(160, 120, 90),  rgb(120, 140, 230),
};

}  // namespace

Rgba with_alpha(Rgba c, std::uint8_t alpha) {
    auto mul = [alpha](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * alpha / 255.0));
    };
    return {mul(c.r), mul(c.g), mul(c.b), alpha};
}

Rgba scaled(Rgba c, float factor) {
    auto mul = [factor](std::uint8_t v) { return clamp_truncate(static_cast<float>(v) * factor + 0.5f); };
    return {mul(c.r), mul(c.g), mul(c.b), mul(c.a)};
}

Rgba lightened(Rgba c) {
    auto mul = [](std::uint8_t v) { return clamp_truncate(static_cast<float>(v) * 1.15f + 0.5f); };
    return {mul(c.r), mul(c.g), mul(c.b), 255};
}

std::uint32_t to_packed_straight(Rgba c) {
    auto unmul = [&c](std::uint8_t v) -> std::uint32_t {
        if (c.a == 0) return 0;
        if (c.a == 255) return v;
        return static_cast<std::uint32_t>(std::min(255L, std::lround(v * 255.0 / c.a)));
    };
    return unmul(c.r) | (unmul(c.g) << 8) | (unmul(c.b) << 16) | (std::uint32_t{c.a} << 24);
}

const Palette& palette(bool dark) { return dark ? kDark : kLight; }

const VisualColors& visual_colors(bool dark) { return dark ? kDarkVisuals : kLightVisuals; }

Rgba speaker_table_color(std::size_t index) { return kSpeakerColors[index % kSpeakerColors.size()]; }

Rgba speaker_color(std::string_view label, bool dark) {
    if (label == "ME") return dark ? rgb(110, 168, 254) : rgb(37, 99, 235);
    if (label.empty()) return kSpeakerColors[0];
    // The digits of the label, read as one number; one too large for 64 bits counts as 0.
    std::uint64_t n = 0;
    bool overflow = false;
    for (char ch : label) {
        if (ch < '0' || ch > '9') continue;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        n = n * 10 + digit;
    }
    if (overflow) n = 0;
    const std::uint64_t base = label.front() == 'L' ? 4 : label.front() == 'S' ? 2 : 0;
    return kSpeakerColors[(base + n % 8) % 8];
}

}  // namespace sorvik::ui::theme
