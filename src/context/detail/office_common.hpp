// Small helpers the office walks share.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik::context::office::detail {

// An unsigned decimal number, "+" in front allowed; nothing for empty text, a lone sign, any
// other character or an overflow.
inline std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace sorvik::context::office::detail
