// Decimal numbers read from small text files and stored values (process ids, build numbers).
//
// Thread-safety: pure functions; any thread may call them at once.
// Failures: text that is not such a number gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"

namespace sorvik::base {

// `text` trimmed of Unicode white space at both ends (a no-break space as much as a line break),
// then an optional "+" and the decimal digits of an unsigned 32-bit number.
inline std::optional<std::uint32_t> parse_trimmed_u32(std::string_view text) {
    text = trim_unicode_space(text);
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

}  // namespace sorvik::base
