#include "cli/detail/grammar_detail.hpp"

namespace sorvik::cli::detail {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

UnsignedParse parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return {std::nullopt, "cannot parse integer from empty string"};
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return {std::nullopt, "invalid digit found in string"};
    std::uint64_t value = 0;
    bool too_large = false;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return {std::nullopt, "invalid digit found in string"};
        const auto d = static_cast<std::uint64_t>(ch - '0');
        // Keep scanning after an overflow: a later bad digit is the more useful message.
        if (!too_large && value > (max - d) / 10) too_large = true;
        if (!too_large) value = value * 10 + d;
    }
    if (too_large) return {std::nullopt, "number too large to fit in target type"};
    return {value, {}};
}

}  // namespace sorvik::cli::detail
