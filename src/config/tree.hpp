// The settings as a generic TOML value tree, for showing them and for changing one value by a
// dotted key. The tree of a `Config` holds every key of every section; converting it back checks
// every value, so a changed tree that converts back is a valid `Config`.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"

namespace sorvik::config {

// A date-time value (offset or local date-time, local date or local time), held as its TOML
// text, for example "1979-05-27T07:32:00Z".
struct DateTime {
    std::string text;
    bool operator==(const DateTime&) const = default;
};

class Value;
using Array = std::vector<Value>;
// Keys in ascending byte order, whatever the order of insertion.
using Table = std::map<std::string, Value>;

class Value {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, DateTime, Array, Table>;

    Value() : v_(Table{}) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(bool b) : v_(b) {}
    Value(DateTime d) : v_(std::move(d)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Table t) : v_(std::move(t)) {}

    template <class T>
    bool is() const { return std::holds_alternative<T>(v_); }
    template <class T>
    T* get_if() { return std::get_if<T>(&v_); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&v_); }

    const Storage& storage() const { return v_; }
    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

// The root table of the tree of `config`. Fails with "u64 value was too large" when a u64 or
// size setting is above 9223372036854775807, the largest integer the tree holds.
Result<Value> to_toml_value(const Config& config);

// A complete `Config` from a tree, or a failure whose text is the reader's message, a line feed,
// and, when the failing value has a key path, "in `a.b`" and a line feed. Absent keys take their
// defaults; unrecognised keys are skipped.
Result<Config> config_from_value(Value tree);

// The tree as TOML text: plain keys first, then each table under its dotted header (arrays of
// tables as "[[a.b]]"), keys in the tables' order. Every line ends with a line feed.
std::string to_toml_text(const Value& tree);

// Any TOML text as a tree, without checking it against the settings: its root table. Fails with
// the TOML reader's message and position.
Result<Value> parse_toml_text(std::string_view text);

}  // namespace sorvik::config
