// Typed record readers over one JSON text (JsonPull), shared by every reader of our own records
// and of the documents we fetch. A record is an object (keys in any order, keys it does not know
// skipped whatever their value, a key given twice refused, required keys checked) or an array of
// its values in declared order (absent trailing values keep their defaults). Messages name what
// was found and what was expected ("invalid type: null, expected a string") and end with the
// pull reader's " at line L column C".
//
// A reader derives from JsonRecordReader<Self> and adds the value kinds of its own records; the
// item and field callbacks receive the derived reader, so they can use those too.
//
// Thread-safety: a reader belongs to one thread, like the JsonPull it reads.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "util/json.hpp"

namespace sorvik::util {

// What a value is, as the messages name it: "null", "boolean `true`", "integer `3`",
// "floating point `1.5`", "string \"x\"" (quotes, backslashes and control characters escaped),
// "sequence", "map".
std::string json_describe(const nlohmann::json& v);
// "invalid type: {found}, expected {expected}"
std::string json_invalid_type(std::string_view found, std::string_view expected);

// A record's keys in declared order (the order of its array form) and which of them must be there.
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> keys;
    std::bitset<32> required{};
};

std::optional<std::size_t> record_field_index(const RecordShape& shape, std::string_view key);

// ---- field tables -------------------------------------------------------------------------------
//
// A record's keys are listed once, in declared order, by a function found next to the record:
// `for_each_field(record, visit)` calls visit(key, member, opts) for every key, on a const or a
// mutable record. The readers and the writer below walk that one list, so a key's name, its
// position in the array form and the member it fills can never drift apart.

struct FieldOpts {
    bool required = false;    // the record is refused without it
    bool omit_empty = false;  // written only when set: an optional with a value, a true flag
    std::string_view width;   // how an unsigned member is named in messages ("u32", "u64")
};
inline constexpr FieldOpts kRequired{.required = true};
inline constexpr FieldOpts kOmitEmpty{.omit_empty = true};

// The shape of record type T from its field table, built once; `name` names it in messages.
template <class T>
const RecordShape& field_shape(std::string_view name) {
    struct Built {
        std::vector<std::string_view> keys;
        RecordShape shape;
    };
    // A moved vector keeps its elements where they are, so the span stays valid.
    static const Built built = [&] {
        Built b;
        T probe{};
        std::size_t i = 0;
        for_each_field(probe, [&](std::string_view key, auto&, const FieldOpts& opts) {
            b.keys.push_back(key);
            if (opts.required) b.shape.required.set(i);
            ++i;
        });
        b.shape.name = name;
        b.shape.keys = b.keys;
        return b;
    }();
    return built.shape;
}

// Reads `record` through its field table with the source `in`, which has `record(shape, field)`
// (JsonRecordReader's, or a tree reader's of the same form) and one `field(member, opts)` per
// kind of member.
template <class Src, class T>
Status read_fields(Src& in, std::string_view name, T& record) {
    return in.record(field_shape<T>(name), [&](std::size_t wanted, Src& source) -> Status {
        Status out;
        std::size_t i = 0;
        for_each_field(record, [&](std::string_view, auto& member, const FieldOpts& opts) {
            if (i++ == wanted) out = source.field(member, opts);
        });
        return out;
    });
}

namespace detail {
template <class T>
bool field_empty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return !v;
    else if constexpr (requires { v.has_value(); }) return !v.has_value();
    else return false;
}
}  // namespace detail

// Writes `record` as an object through its field table, each member by `write_value(w, member)`;
// a member marked omit_empty is left out while empty.
template <class T, class WriteValue>
void write_fields(JsonWriter& w, const T& record, WriteValue&& write_value) {
    w.begin_object();
    for_each_field(record, [&](std::string_view key, const auto& member, const FieldOpts& opts) {
        if (opts.omit_empty && detail::field_empty(member)) return;
        w.key(key);
        write_value(w, member);
    });
    w.end_object();
}

// A number as an unsigned T: "invalid value: integer `{}`, expected {}" when negative or too
// large, "invalid type: ..." when not an integer.
template <class T>
Result<T> json_unsigned_as(const nlohmann::json& n, std::string_view expected) {
    if (n.is_number_unsigned()) {
        const auto v = n.get<std::uint64_t>();
        if (v > std::numeric_limits<T>::max()) {
            return fail(ErrorChain::msg(fmt::format("invalid value: integer `{}`, expected {}", v, expected), ErrorKind::Json));
        }
        return static_cast<T>(v);
    }
    if (n.is_number_integer()) {
        return fail(ErrorChain::msg(fmt::format("invalid value: integer `{}`, expected {}", n.get<std::int64_t>(), expected),
                                    ErrorKind::Json));
    }
    return fail(ErrorChain::msg(json_invalid_type(json_describe(n), expected), ErrorKind::Json));
}

template <class Self>
class JsonRecordReader {
public:
    explicit JsonRecordReader(JsonPull& in) : in_(in) {}

    JsonPull& pull() { return in_; }
    // Whether a failure came from the record's types rather than from the text's syntax.
    bool typed_failure() const { return typed_failure_; }

    // A typed failure at `at`; syntax failures come from the pull reader itself.
    std::unexpected<ErrorChain> fault(std::string_view what, std::size_t at) {
        typed_failure_ = true;
        return fail(in_.error_at(what, at));
    }
    std::unexpected<ErrorChain> fault_here(std::string_view what) { return fault(what, in_.last()); }

    // The next value is not of the wanted kind: name what it is.
    Status mismatch(std::string_view expected) {
        const char c = in_.peek();
        if (c == '[') return fault(json_invalid_type("sequence", expected), in_.offset());
        if (c == '{') return fault(json_invalid_type("map", expected), in_.offset());
        auto v = SORVIK_TRY(in_.scalar());
        return fault_here(json_invalid_type(json_describe(v), expected));
    }

    Status text(std::string& out) {
        if (in_.peek() != '"') return mismatch("a string");
        out = SORVIK_TRY(in_.string());
        return {};
    }

    bool at_number() {
        const char c = in_.peek();
        return c == '-' || (c >= '0' && c <= '9');
    }

    // An unsigned integer; `expected` names the type in messages ("u64").
    template <class T>
    Status unsigned_int(T& out, std::string_view expected) {
        if (!at_number()) return mismatch(expected);
        const nlohmann::json n = SORVIK_TRY(in_.scalar());
        auto v = json_unsigned_as<T>(n, expected);
        if (!v) return fault_here(v.error().root());
        out = *v;
        return {};
    }

    // `read_item(self, item)` for each element.
    template <class T, class F>
    Status list(std::vector<T>& out, F&& read_item) {
        if (in_.peek() != '[') return mismatch("a sequence");
        SORVIK_TRY_VOID(in_.begin_array());
        out.clear();
        while (SORVIK_TRY(in_.next_element())) {
            T item{};
            SORVIK_TRY_VOID(read_item(self(), item));
            out.push_back(std::move(item));
        }
        return {};
    }

    // An object keyed by text, `read_value(self, value)` for each value; a key given twice keeps
    // the later value.
    template <class T, class F>
    Status map(std::map<std::string, T>& out, F&& read_value) {
        if (in_.peek() != '{') return mismatch("a map");
        SORVIK_TRY_VOID(in_.begin_object());
        out.clear();
        std::string key;
        while (SORVIK_TRY(in_.next_key(key))) {
            T value{};
            SORVIK_TRY_VOID(read_value(self(), value));
            out.insert_or_assign(key, std::move(value));
        }
        return {};
    }

    // A record; `field(i, self)` reads the value of the shape's key i.
    template <class F>
    Status record(const RecordShape& shape, F&& field) {
        const char c = in_.peek();
        if (c == '{') {
            SORVIK_TRY_VOID(in_.begin_object());
            std::bitset<32> seen;
            std::string key;
            while (SORVIK_TRY(in_.next_key(key))) {
                const auto i = record_field_index(shape, key);
                if (!i) {
                    SORVIK_TRY_VOID(in_.skip());
                    continue;
                }
                if (seen[*i]) return fault_here(fmt::format("duplicate field `{}`", key));
                seen[*i] = true;
                SORVIK_TRY_VOID(field(*i, self()));
            }
            for (std::size_t i = 0; i < shape.keys.size(); ++i)
                if (shape.required[i] && !seen[i]) return fault_here(fmt::format("missing field `{}`", shape.keys[i]));
            return {};
        }
        if (c == '[') {
            SORVIK_TRY_VOID(in_.begin_array());
            std::size_t count = 0;
            while (SORVIK_TRY(in_.next_element())) {
                if (count == shape.keys.size()) return fault("trailing characters", in_.offset());
                SORVIK_TRY_VOID(field(count++, self()));
            }
            for (std::size_t i = count; i < shape.keys.size(); ++i) {
                if (shape.required[i]) {
                    return fault_here(fmt::format("invalid length {}, expected struct {} with {} element{}", count,
                                                  shape.name, shape.keys.size(), shape.keys.size() == 1 ? "" : "s"));
                }
            }
            return {};
        }
        return mismatch(fmt::format("struct {}", shape.name));
    }

protected:
    Self& self() { return static_cast<Self&>(*this); }

    JsonPull& in_;
    bool typed_failure_ = false;
};

}  // namespace sorvik::util
