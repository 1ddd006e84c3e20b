/*
 * Words the type errors of the typed record readers and finds a key's place in a record's shape. A
 * value is first described by kind and content, then that description is set against what was
 * expected.
 */
#include "util/json_record.hpp"

#include <algorithm>

namespace sorvik::util {

namespace {

std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20
        // test; unsigned, it is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) out += fmt::format("\\u{:04x}", c);
                else out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string json_describe(const nlohmann::json& v) {
    using Json = nlohmann::json;
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        // Keeps the fraction, 3.0 rather than 3, so the message can't read like an integer.
        case Json::value_t::number_float: return fmt::format("floating point `{}`", format_json_double(v.get<double>()));
        case Json::value_t::string: return "string " + quote_text(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string json_invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

// The index doubles as the bit in record()'s required and seen sets; on nullopt record() skips the
// value.
std::optional<std::size_t> record_field_index(const RecordShape& shape, std::string_view key) {
    const auto it = std::find(shape.keys.begin(), shape.keys.end(), key);
    if (it == shape.keys.end()) return std::nullopt;
    return static_cast<std::size_t>(it - shape.keys.begin());
}

}  // namespace sorvik::util
