#include "ui/theme/scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sorvik::ui::theme {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<double> positive_number(std::string_view s) {
    s = trim(s);
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{} || end != s.data() + s.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> xft_dpi(std::string_view resources) {
    std::optional<double> found;
    while (!resources.empty()) {
        const std::size_t end = std::min(resources.find('\n'), resources.size());
        const std::string_view line = trim(resources.substr(0, end));
        resources.remove_prefix(std::min(end + 1, resources.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        found = positive_number(line.substr(colon + 1));  // the last entry wins, as in the database
    }
    return found;
}

float screen_scale(std::optional<double> xft, std::optional<std::string_view> gdk_scale,
                   std::optional<double> display_dpi) {
    std::optional<double> scale;
    if (xft) scale = *xft / 96.0;
    if (!scale && gdk_scale) scale = positive_number(*gdk_scale);
    // A display's own dots per inch vary from screen to screen around 96 without the desktop
    // meaning anything by it: only a whole factor counts (a screen of about 192 dpi is 2).
    if (!scale && display_dpi && *display_dpi > 0) scale = std::round(*display_dpi / 96.0);
    if (!scale) return 1.0f;
    const double quarters = std::round(std::clamp(*scale, 1.0, 4.0) * 4.0) / 4.0;
    return static_cast<float>(quarters);
}

}  // namespace sorvik::ui::theme
