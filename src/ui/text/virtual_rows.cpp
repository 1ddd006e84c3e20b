/*
 * Keeps a height for each row and finds the rows in view by binary search over their tops. Changes
 * to heights only mark the tops as stale; the next query that needs them rebuilds them once,
 * however many rows were measured in between.
 */
#include "ui/text/virtual_rows.hpp"

#include <algorithm>
#include <utility>

namespace sorvik::ui::text {

void VirtualRows::reset(std::size_t count, float width, float spacing, float estimate) {
    reset(std::vector<float>(count, estimate), width, spacing);
}

void VirtualRows::reset(std::vector<float> estimates, float width, float spacing) {
    estimates_ = std::move(estimates);
    heights_ = estimates_;
    known_.assign(heights_.size(), false);
    width_ = width;
    spacing_ = spacing;
    stale_ = true;
}

void VirtualRows::set_width(float width) {
    if (width == width_) return;
    // Starts again from the original estimates, not from heights measured at the old width.
    reset(std::move(estimates_), width, spacing_);
}

void VirtualRows::set_height(std::size_t row, float height) {
    known_[row] = true;
    if (heights_[row] == height) return;
    heights_[row] = height;
    stale_ = true;
}

void VirtualRows::refresh() const {
    if (!stale_) return;
    tops_.resize(heights_.size() + 1);
    float y = 0;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        tops_[i] = y;
        y += heights_[i] + spacing_;
    }
    // One entry past the last row, including a trailing spacing that total_height takes off again.
    tops_[heights_.size()] = y;
    stale_ = false;
}

float VirtualRows::top(std::size_t row) const {
    refresh();
    return tops_[std::min(row, heights_.size())];
}

float VirtualRows::total_height() const {
    if (heights_.empty()) return 0;
    refresh();
    return tops_.back() - spacing_;
}

// With heights of 10, spacing 2 and scroll 10, row 0 ends exactly at the view's top and is left
// out. A scroll past the end gives an empty range.
VirtualRows::Range VirtualRows::visible(float scroll, float view_height) const {
    if (heights_.empty()) return {};
    refresh();
    // The first row whose bottom (the next row's top less the spacing) lies below the view's top.
    std::size_t first = static_cast<std::size_t>(
        std::upper_bound(tops_.begin() + 1, tops_.end(), scroll + spacing_) - (tops_.begin() + 1));
    first = std::min(first, heights_.size());
    std::size_t last = first;
    while (last < heights_.size() && tops_[last] < scroll + view_height) ++last;
    return {first, last};
}

}  // namespace sorvik::ui::text
