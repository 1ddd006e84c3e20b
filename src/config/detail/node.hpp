// The one shape both settings readers work on: a TOML value with the file position it came
// from (none for a value tree), integers wide enough for every literal the file may hold, and
// table entries in reading order (the file's order for the file, key order for a tree).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "config/tree.hpp"

namespace sorvik::config::detail {

using Int = __int128;

struct Pos {
    std::uint32_t line = 0;    // 1-based; 0 when the value has no file position
    std::uint32_t column = 0;  // 1-based, in characters
};

struct Node {
    enum class Kind { String, Integer, Float, Boolean, DateTime, Array, Table };

    Kind kind = Kind::Table;
    std::string text;  // String, or the TOML text of a DateTime
    Int integer = 0;
    double number = 0;
    bool boolean = false;
    std::vector<Node> items;                            // Array
    std::vector<std::pair<std::string, Node>> entries;  // Table, in reading order
    Pos pos;
};

// Parses a settings file's text. A fault's message ends with " at line {L} column {C}".
Result<Node> parse_file_text(std::string_view text);

// A tree value as a node; tables keep their key order.
Node node_from_value(const Value& value);

// Text forms shared by the writers and the fault messages.
std::string int_to_string(Int value);
// Shortest text that reads back to the same single-precision value, ".0" after a whole number,
// "inf", "-inf", "nan" for the special values: valid TOML.
std::string format_f32(float value);
// The same for a 64-bit float.
std::string format_f64(double value);
// A TOML string for `text`: basic or literal, multi-line when it holds a line feed.
std::string toml_string(std::string_view text);
// A key as TOML writes it: bare when it can be, else quoted.
std::string toml_key(std::string_view key);

}  // namespace sorvik::config::detail
