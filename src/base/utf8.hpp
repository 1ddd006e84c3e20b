// UTF-8 byte sequences: the decoder and encoder the program's text readers and writers share,
// and the one lossy conversion of outside bytes into text.
//
// Thread-safety: pure functions; any thread may call them at once.
// Failures: an ill-formed sequence is reported in the result, never thrown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvik::base {

struct Utf8Char {
    char32_t code = 0;       // U+FFFD for an ill-formed sequence
    std::size_t length = 1;  // bytes taken; for an ill-formed sequence its maximal valid prefix
    bool valid = false;
};

// The character at `s[i]` (`i` < size), following the well-formed byte sequences of the Unicode
// standard: no overlong forms, no surrogates, nothing above U+10FFFF.
inline Utf8Char decode_utf8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    // The range the second byte must fall in; it is narrower after E0, ED, F0 and F4, which is
    // what rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t code = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; code = b0 & 0x1F; }
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; code = b0 & 0x0F; }
    else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) { need = 2; code = b0 & 0x0F; }
    else if (b0 == 0xED) { need = 2; hi = 0x9F; code = b0 & 0x0F; }
    else if (b0 == 0xF0) { need = 3; lo = 0x90; code = b0 & 0x07; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) { need = 3; code = b0 & 0x07; }
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; code = b0 & 0x07; }
    else return {0xFFFD, 1, false};
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) return {0xFFFD, k, false};
        lo = 0x80;
        hi = 0xBF;
        code = (code << 6) | (b & 0x3F);
    }
    return {code, k, true};
}

// Length of the well-formed sequence at `s[i]` (`i` < size), or 0 when it is not one.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const Utf8Char c = decode_utf8(s, i);
    return c.valid ? c.length : 0;
}

// Whether `c` has the Unicode White_Space property.
inline bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `s` without Unicode white space at either end. Ill-formed bytes are never white space.
inline std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        const Utf8Char c = decode_utf8(s, 0);
        if (!c.valid || !is_unicode_space(c.code)) break;
        s.remove_prefix(c.length);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const Utf8Char c = decode_utf8(s, start);
        if (!c.valid || start + c.length != s.size() || !is_unicode_space(c.code)) break;
        s.remove_suffix(c.length);
    }
    return s;
}

// Whether `s` holds nothing but Unicode white space (or nothing at all).
inline bool is_blank(std::string_view s) { return trim_unicode_space(s).empty(); }

// Appends the UTF-8 form of the scalar value `c`.
inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Characters counted the way every limit "in characters" counts them: a well-formed sequence is
// one character, and so is each ill-formed one (its maximal valid prefix, as decode_utf8 takes it).
// The first `count` characters of `s`, cut between characters.
inline std::string_view utf8_prefix(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < s.size(); ++n) i += decode_utf8(s, i).length;
    return s.substr(0, i);
}
// The number of characters in `s`.
inline std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += decode_utf8(s, i).length;
    return n;
}

}  // namespace sorvik::base
