// Heights of a long list of rows (a three-hour transcript's passages) cached per width, so a
// frame lays out only the rows that are on the screen: a row's height is measured once and kept
// until the width changes; rows never measured count with an estimate. Finds the rows a view
// shows from the scroll offset, and each row's top.
//
// Thread-safety: one owner (the window thread).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace sorvik::ui::text {

class VirtualRows {
public:
    // `count` rows, `spacing` points between rows, `estimate` for a row not measured yet.
    void reset(std::size_t count, float width, float spacing, float estimate);
    // The same with an estimate of its own for each row (a long passage counts taller).
    void reset(std::vector<float> estimates, float width, float spacing);
    // Drops the measured heights when the width changed (rows wrap anew).
    void set_width(float width);
    float width() const { return width_; }

    std::size_t size() const { return heights_.size(); }
    bool measured(std::size_t row) const { return known_[row]; }
    void set_height(std::size_t row, float height);
    float height(std::size_t row) const { return heights_[row]; }

    // Top of `row` (rows before it with their spacing), and the height of the whole list.
    float top(std::size_t row) const;
    float total_height() const;

    // The rows [first, last) that touch the view from `scroll` down `view_height` points.
    struct Range {
        std::size_t first = 0, last = 0;
    };
    Range visible(float scroll, float view_height) const;

private:
    void refresh() const;

    std::vector<float> heights_;
    std::vector<float> estimates_;
    std::vector<bool> known_;
    float width_ = 0, spacing_ = 0;
    mutable std::vector<float> tops_;  // prefix sums, rebuilt when a height changed
    mutable bool stale_ = true;
};

}  // namespace sorvik::ui::text
