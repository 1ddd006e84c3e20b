// Case mapping of the ASCII letters alone, for texts whose case rules are ASCII's whatever the
// locale: protocol and header names, schemes and host names, file extensions, setting words,
// option names of other programs. Every other byte, each byte of a non-ASCII character included,
// stays as it is. Text a person reads or types as words is lower-cased with util::lowercase
// (Unicode) instead.
//
// Thread-safety: pure functions; any thread may call them at once.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::base {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Whether `a` and `b` are equal once their ASCII letters are lower-cased.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace sorvik::base
