// The program's own icons, drawn in code pixel by pixel: the application icon at any size and
// the tray icon in its three states. Both draw the same glyph (a ring holding a short sound wave
// that turns into three lines of text), described by distances in a 64 × 64 design grid, with
// 4 × 4 supersampling for smooth edges.
//
// Thread-safety: pure functions; any thread, at once.
// Failures: none.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvik::ui::theme {

// An image of `width` × `height` pixels, 4 bytes per pixel in the order red, green, blue, alpha
// (straight alpha, not premultiplied), rows from top to bottom, pixels from left to right.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes

    bool operator==(const Image&) const = default;
};

// The side of the tray icon, in pixels.
inline constexpr std::uint32_t kTrayIconSize = 44;

// The largest application icon the program draws (the window's icon) and the largest image of a
// Windows icon file: packaging asks for no more.
inline constexpr std::uint32_t kLargestAppIcon = 256;

// The application icon, `size` × `size` pixels: the glyph in white on a rounded square with a
// blue diagonal gradient and a red dot at the top right. Size 0 gives an empty image. The
// caller bounds `size`: the image takes size² × 4 bytes.
Image render_app_icon(std::uint32_t size);

// The 44 × 44 tray icon: one solid colour (red while recording, indigo otherwise) with the
// shape's coverage in alpha. Recording (paused or not) shows a disc, paused a pause mark, idle
// the glyph alone.
Image render_tray_icon(bool recording, bool paused);

}  // namespace sorvik::ui::theme
