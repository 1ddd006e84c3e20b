/*
 * Gives settings values their TOML text and turns a value tree into nodes. The number, string and
 * key functions each take one value and return text a TOML parser reads back, so a writer can join
 * their results without further quoting. Strings take the lightest form that can hold them, with
 * escaping as the last resort. The tree conversion is separate from these: it copies a value and
 * everything below it into nodes that own their data. Nothing here keeps state between calls.
 */
#include "config/detail/node.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace sorvik::config::detail {

std::string int_to_string(Int value) {
    if (value == 0) return "0";
    bool negative = value < 0;
    // Work on the magnitude as unsigned so the smallest value does not overflow.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value)
                                           : static_cast<unsigned __int128>(value);
    std::string digits;
    // Digits come out lowest first, so each goes in at the front: 305 yields 5, then 0, then 3.
    // Zero would leave this loop without a digit, which is why it returns early above.
    while (magnitude > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    if (negative) digits.insert(digits.begin(), '-');
    return digits;
}

namespace {

template <class F>
std::string format_float(F value) {
    // The special values must leave before the fraction rule below, which would turn them into
    // "inf.0" or "nan.0". A NaN compares false with everything, so its sign has to come from
    // signbit.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same F. The
    // type matters: 0.1f gives "0.1", but widened to double first it would give a long tail of
    // digits.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc{} ? end : buf);
    // A whole number needs a fraction to stay a float in TOML; an exponent already makes it one.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool has_control(std::string_view text, bool allow_line_feed) {
    // Read as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or more; as signed
    // chars they could be negative and pass for control characters.
    for (unsigned char c : text) {
        if (c == '\t') continue;
        if (c == '\n' && allow_line_feed) continue;
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string basic_escaped(std::string_view text, bool keep_line_feeds) {
    std::string out;
    out.reserve(text.size() + 2);
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += keep_line_feeds ? "\n" : "\\n"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
                else out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string format_f32(float value) { return format_float(value); }
std::string format_f64(double value) { return format_float(value); }

std::string toml_string(std::string_view text) {
    if (text.find('\n') == std::string_view::npos) {
        bool plain = !has_control(text, false) && text.find_first_of("\"\\") == std::string_view::npos;
        if (plain) return fmt::format("\"{}\"", text);
        // Quotes and backslashes read best untouched in a literal string.
        if (!has_control(text, false) && text.find('\'') == std::string_view::npos)
            return fmt::format("'{}'", text);
        // Reached when neither plain form fits, such as a text with both kinds of quote: it's "x"
        // becomes "it's \"x\"".
        return fmt::format("\"{}\"", basic_escaped(text, false));
    }
    // Several lines: the first line feed after the opening delimiter is not part of the text.
    bool literal_ok = !has_control(text, true) && text.find("'''") == std::string_view::npos &&
                      text.back() != '\'';
    // A closing apostrophe in the text would run into the delimiter, so such a text is escaped
    // instead, as is one with a carriage return. Taking the last character needs no empty check
    // because the text holds a line feed here.
    if (literal_ok) return fmt::format("'''\n{}'''", text);
    return fmt::format("\"\"\"\n{}\"\"\"", basic_escaped(text, true));
}

std::string toml_key(std::string_view key) {
    // An empty key has no bare form and must come out as a pair of quotes, so it starts as not
    // bare.
    bool bare = !key.empty();
    for (char c : key) bare = bare && is_bare_key_char(c);
    if (bare) return std::string(key);
    return fmt::format("\"{}\"", basic_escaped(key, false));
}

Node node_from_value(const Value& value) {
    Node n;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                n.kind = Node::Kind::String;
                n.text = v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                n.kind = Node::Kind::Integer;
                n.integer = v;
            } else if constexpr (std::is_same_v<T, double>) {
                n.kind = Node::Kind::Float;
                n.number = v;
            } else if constexpr (std::is_same_v<T, bool>) {
                n.kind = Node::Kind::Boolean;
                n.boolean = v;
            } else if constexpr (std::is_same_v<T, DateTime>) {
                n.kind = Node::Kind::DateTime;
                n.text = v.text;
            } else if constexpr (std::is_same_v<T, Array>) {
                n.kind = Node::Kind::Array;
                n.items.reserve(v.size());
                for (const auto& item : v) n.items.push_back(node_from_value(item));
            } else {
                n.kind = Node::Kind::Table;
                n.entries.reserve(v.size());
                for (const auto& [key, item] : v) n.entries.emplace_back(key, node_from_value(item));
            }
        },
        value.storage());
    return n;
}

}  // namespace sorvik::config::detail
