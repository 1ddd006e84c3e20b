// Decimal numbers read from small text files and stored values (process ids, build numbers).
//
// Header-only on purpose: winsys sits below util and may not link to it, yet reads such numbers.
//
// Thread-safety: pure functions; any thread may call them at once.
// Failures: text that is not such a number gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik::util {

// `text` trimmed of ASCII white space (space, \t, \n, \r, \v, \f) at both ends, then an optional
// "+" and the decimal digits of an unsigned 32-bit number.
inline std::optional<std::uint32_t> parse_trimmed_u32(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace sorvik::util
