/*
 * Turns a decimal word into an unsigned number within the caller's maximum, or returns the message
 * that says why it cannot.
 */
#include "cli/detail/grammar_detail.hpp"

namespace sorvik::cli::detail {

UnsignedParse parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return {std::nullopt, "cannot parse integer from empty string"};
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return {std::nullopt, "invalid digit found in string"};
    // The limit is tested before multiplying, so the sum cannot wrap. With max 255, "256" arrives
    // at 25 and 6, and 25 exceeds (255 - 6) / 10 = 24.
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
