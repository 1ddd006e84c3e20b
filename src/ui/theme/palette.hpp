// The palette: seventeen colours named by role, each with a light and a dark shade. Everything
// the window draws takes its colours from here, by the appearance of the frame (Gui::dark).
// The four tints are their colour at reduced opacity, with straight alpha as the toolkit takes it.
//
// Thread-safety: constant data; any thread.
#pragma once

#include "ui/widgets/geometry.hpp"

namespace sorvik::ui::theme {

struct Palette {
    widgets::Color background;       // central area
    widgets::Color panel_background; // left panel
    widgets::Color card;             // cards, windows, dialogs, toasts
    widgets::Color card_alt;         // code blocks, key chips, selected navigation row
    widgets::Color border;
    widgets::Color text;
    widgets::Color weak_text;
    widgets::Color faint_text;
    widgets::Color primary;
    widgets::Color primary_tint;
    widgets::Color danger;
    widgets::Color danger_tint;
    widgets::Color success;
    widgets::Color success_tint;
    widgets::Color warning;
    widgets::Color warning_tint;
    widgets::Color blue;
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

constexpr const Palette& palette(bool dark) { return dark ? kDarkPalette : kLightPalette; }

}  // namespace sorvik::ui::theme
