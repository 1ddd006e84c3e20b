#include "ui/theme/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace sorvik::ui::theme {
namespace {

// Sample offsets inside one pixel, on both axes: 4 × 4 points per pixel.
constexpr std::array<double, 4> kSampleOffsets = {0.125, 0.375, 0.625, 0.875};
constexpr int kSamplesPerPixel = 16;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Distance from (px, py) to the vertical segment x = x, y from y0 to y1.
double distance_to_vertical(double px, double py, double x, double y0, double y1) {
    const double cy = std::clamp(py, y0, y1);
    return std::hypot(px - x, py - cy);
}

// Distance from (px, py) to the horizontal segment y = y, x from x0 to x1.
double distance_to_horizontal(double px, double py, double y, double x0, double x1) {
    const double cx = std::clamp(px, x0, x1);
    return std::hypot(px - cx, py - y);
}

// Whether the glyph covers the design point (dx, dy) of the 64 × 64 grid.
bool glyph_covers(double dx, double dy) {
    constexpr double kStroke = 2.2;
    const double from_centre = std::hypot(dx - 32.0, dy - 32.0);
    if (std::abs(from_centre - 27.5) <= 2.25) return true;
    // The sound wave: three bars of different heights.
    if (distance_to_vertical(dx, dy, 17.7, 32.0 - 3.8, 32.0 + 3.8) <= kStroke) return true;
    if (distance_to_vertical(dx, dy, 24.7, 32.0 - 10.3, 32.0 + 10.3) <= kStroke) return true;
    if (distance_to_vertical(dx, dy, 31.7, 32.0 - 5.8, 32.0 + 5.8) <= kStroke) return true;
    // The text: three lines getting shorter towards the bottom.
    if (distance_to_horizontal(dx, dy, 24.7, 43.5 - 4.3, 43.5 + 4.3) <= kStroke) return true;
    if (distance_to_horizontal(dx, dy, 32.0, 42.5 - 3.3, 42.5 + 3.3) <= kStroke) return true;
    if (distance_to_horizontal(dx, dy, 39.3, 41.0 - 1.8, 41.0 + 1.8) <= kStroke) return true;
    return false;
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// The colour of one sample of the application icon inside the rounded square.
Rgb app_icon_sample(double px, double py, double size, double glyph_offset, double glyph_side) {
    const double dx = (px - glyph_offset) / glyph_side * 64.0;
    const double dy = (py - glyph_offset) / glyph_side * 64.0;
    const double t = (px + py) / (2.0 * size);
    const Rgb background{58.0 - 22.0 * t, 72.0 - 26.0 * t, 196.0 - 46.0 * t};
    const double from_dot = std::hypot(dx - 51.0, dy - 12.5);
    if (from_dot <= 5.0) return {232, 76, 52};
    // The gap keeps the dot apart from the ring that passes beneath it.
    if (from_dot <= 7.5) return background;
    if (glyph_covers(dx, dy)) return {255, 255, 255};
    return background;
}

// A size × size image whose every pixel has the state colour and, in alpha, the share of its
// samples for which `inside(px, py)` holds.
template <class Inside>
Image coverage_image(std::uint32_t size, Rgb colour, Inside inside) {
    Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    std::uint8_t* out = image.rgba.data();
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x, out += 4) {
            int k = 0;
            for (double sy : kSampleOffsets)
                for (double sx : kSampleOffsets)
                    if (inside(x + sx, y + sy)) ++k;
            out[0] = channel(colour.r);
            out[1] = channel(colour.g);
            out[2] = channel(colour.b);
            out[3] = channel(k * 0.0625 * 255.0);
        }
    }
    return image;
}

}  // namespace

Image render_app_icon(std::uint32_t size) {
    const double n = size;
    const double margin = 0.095 * n;
    const double corner = 0.185 * n;
    const double centre = n / 2.0;
    // The rounded square is the set of points within `corner` of this inner square.
    const double inner_half = n / 2.0 - corner - margin;
    const double glyph_side = 0.8 * (n - 2.0 * margin);
    const double glyph_offset = (n - glyph_side) / 2.0;

    Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    std::uint8_t* out = image.rgba.data();
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x, out += 4) {
            int k = 0;
            Rgb sum;
            for (double sy : kSampleOffsets) {
                for (double sx : kSampleOffsets) {
                    const double px = x + sx, py = y + sy;
                    const double qx = std::max(std::abs(px - centre) - inner_half, 0.0);
                    const double qy = std::max(std::abs(py - centre) - inner_half, 0.0);
                    if (std::hypot(qx, qy) > corner) continue;
                    const Rgb c = app_icon_sample(px, py, n, glyph_offset, glyph_side);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    ++k;
                }
            }
            if (k == 0) continue;  // stays fully transparent black
            out[0] = channel(sum.r / k);
            out[1] = channel(sum.g / k);
            out[2] = channel(sum.b / k);
            out[3] = static_cast<std::uint8_t>(255 * k / kSamplesPerPixel);
        }
    }
    return image;
}

Image render_tray_icon(bool recording, bool paused) {
    constexpr double n = kTrayIconSize;
    const Rgb colour = recording ? Rgb{235, 59, 59} : Rgb{99, 102, 241};
    if (recording) {
        return coverage_image(kTrayIconSize, colour, [](double px, double py) {
            return std::hypot(px - n / 2.0, py - n / 2.0) <= 0.3 * n;
        });
    }
    if (paused) {
        return coverage_image(kTrayIconSize, colour, [](double px, double py) {
            const double y0 = n / 2.0 - 0.205 * n, y1 = n / 2.0 + 0.205 * n, width = 0.075 * n;
            return distance_to_vertical(px, py, 0.36 * n, y0, y1) <= width ||
                   distance_to_vertical(px, py, 0.64 * n, y0, y1) <= width;
        });
    }
    return coverage_image(kTrayIconSize, colour,
                          [](double px, double py) { return glyph_covers(px / n * 64.0, py / n * 64.0); });
}

}  // namespace sorvik::ui::theme
