// Points, rectangles and colours of the window, free of the GUI toolkit's own types: what the
// look is written in and what the widget layer takes.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>

namespace sorvik::ui::theme {

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A rectangle in window coordinates (points): top-left corner, width and height.
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    Vec2 centre() const { return {x + w / 2, y + h / 2}; }
    bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour as the toolkit takes it: 8 bits per channel, straight (not premultiplied) alpha, 255
// opaque.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

}  // namespace sorvik::ui::theme
