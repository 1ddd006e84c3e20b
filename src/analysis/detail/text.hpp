// Unicode-aware text helpers shared by the prompt builders: characters are code points, white
// space is Unicode white space.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace sorvik::analysis::detail {

// The code point starting at `i` and its length; an ill-formed byte counts as itself.
inline std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) return {b, 1};
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, len};
}

inline bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto [cp, len] = decode_at(s, begin);
        if (!is_white(cp)) break;
        begin += len;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const auto [cp, len] = decode_at(s, i);
        i += len;
        if (!is_white(cp)) end = i;
    }
    return s.substr(begin, end - begin);
}

inline bool blank(std::string_view s) { return trim(s).empty(); }

// The first `count` characters of `s`.
inline std::string_view first_chars(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < s.size(); ++n) i += decode_at(s, i).second;
    return s.substr(0, i);
}

inline std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += decode_at(s, i).second;
    return n;
}

}  // namespace sorvik::analysis::detail
