// JSON record files: the pretty form written to disk, a strict reader, and the pair
// write_json / read_json that joins them to the atomic writer.
//
// The form on disk: UTF-8 without a byte-order mark and without a final newline; members of a
// non-empty object or array one per line, indented by two spaces per level, separated by a comma
// at the end of the line, the closing bracket on its own line; "key": value with one space;
// empty containers "{}" and "[]"; integers in decimal; floating-point values in the shortest form
// that reads back to the same value, always with a fraction or an exponent (3.0, 0.1, 1e-7), and
// null when not finite.
//
// A record type takes part by specializing JsonCodec:
//
//     template <> struct sorvik::util::JsonCodec<Voice> {
//         static void write(JsonWriter& w, const Voice& v) {
//             w.begin_object();
//             w.member("name", v.name);
//             w.member("embedding", v.embedding);
//             w.end_object();
//         }
//         static Result<Voice> read(std::string_view text);   // only for records that are read
//     };
//
// Members appear in the order they are written (the record's declared order). Booleans,
// integers, floating point, strings, std::optional (absent is null), std::vector and
// std::map<std::string, T> (keys ascending) and the nlohmann value types are written without a
// codec of their own.
//
// Thread-safety: a JsonWriter belongs to one thread; the free functions keep no state.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "util/atomic.hpp"

namespace sorvik::util {

class JsonWriter;

// Specialize for each record type: `static void write(JsonWriter&, const T&)` and, for records
// that are read back, `static Result<T> read(std::string_view text)`.
template <class T>
struct JsonCodec;

template <class T>
concept JsonWritable = requires(JsonWriter& w, const T& v) { JsonCodec<T>::write(w, v); };

template <class T>
concept JsonReadable = requires(std::string_view text) {
    { JsonCodec<T>::read(text) } -> std::same_as<Result<T>>;
};

// Writes one JSON value in the pretty form into memory. Calls must nest properly (an assertion
// guards it); inside an object every value is preceded by key(). A serializer that meets a value
// it can't represent calls fail(); the first failure is kept and finish() returns it.
//
// With KeyOrder::Sorted every object's members come out in ascending byte order of their keys,
// whatever order they were written in: the same text as writing a record into a value tree with
// sorted keys and then writing that tree, without building the tree.
class JsonWriter {
public:
    enum class KeyOrder { AsWritten, Sorted };

    explicit JsonWriter(KeyOrder order = KeyOrder::AsWritten);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void null();
    void boolean(bool b);
    void number(std::int64_t n);
    void number(std::uint64_t n);
    void number(double d);
    // A 32-bit value (a speaker embedding's element) in its own shortest form: 0.1f is "0.1".
    void number(float f);
    // Fails the writer when `s` is not valid UTF-8: the file must be UTF-8.
    void string(std::string_view s);

    void value(const nlohmann::json& v);
    void value(const nlohmann::ordered_json& v);

    template <class T>
    void value(const T& v);

    template <class T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    void fail(ErrorChain error);
    bool failed() const { return error_.has_value(); }

    // The text written, or the first failure. The writer must be back at the top level.
    Result<std::string> finish() &&;

private:
    template <class Json>
    void write_tree(const Json& v);
    void before_value();
    void write_quoted(std::string_view s);
    void close(char bracket);
    void newline_indent();

    void sort_members();

    struct Member {
        std::string key;
        std::size_t start = 0;  // offset in out_ of the line break before the key
    };
    struct Level {
        bool object = false;
        bool has_members = false;
        bool key_pending = false;
        std::vector<Member> members;  // kept only when the keys are sorted
    };
    KeyOrder order_;
    std::string out_;
    std::vector<Level> levels_;
    bool top_written_ = false;
    std::optional<ErrorChain> error_;
};

// The number form of the file for a floating-point value: "3.0", "0.1", "1e-7", "1.5e300",
// "-0.0"; "null" when not finite.
std::string format_json_double(double d);
// The same for a 32-bit value: the fewest digits that read back to that 32-bit value, so 0.1f is
// "0.1" rather than the digits of its 64-bit widening.
std::string format_json_float(float f);

// The pretty form of a value tree. nlohmann::json keeps object keys in ascending byte order,
// ordered_json in insertion order. Fails on strings that are not valid UTF-8 and on binary values.
Result<std::string> to_pretty_json(const nlohmann::json& v);
Result<std::string> to_pretty_json(const nlohmann::ordered_json& v);

// Serializes any writable value into the pretty form.
template <class T>
Result<std::string> to_pretty_json(const T& record) {
    JsonWriter w;
    w.value(record);
    return std::move(w).finish();
}

// Parses `text` as exactly one JSON value. Accepted around it: space, tab, carriage return and
// line feed only (so a byte-order mark, or a second value, is an error). Object keys must be
// unique. Numbers keep their kind: an integer that fits stays unsigned (from 0) or signed
// (negative), everything else is floating point. Nesting is limited to 128 levels so a crafted
// file can't exhaust the stack.
//
// Errors read "{what} at line {} column {}", lines from 1, the column being the byte of the line
// where the problem was found (0 at the start of a line that ended the input).
Result<nlohmann::json> parse_json(std::string_view text);
Result<nlohmann::ordered_json> parse_json_ordered(std::string_view text);

// A pull reader over one JSON text with the strict reader's grammar, positions, depth limit and
// messages, for typed readers that build their records in one pass without a value tree.
// Every call skips the white space before what it reads. A failed call leaves the reader in an
// unspecified place: the caller returns the error. Errors carry " at line L column C"; error_at
// gives a caller's own message the same suffix.
//
// Thread-safety: a reader belongs to one thread and borrows `text`, which must outlive it.
class JsonPull {
public:
    explicit JsonPull(std::string_view text);
    ~JsonPull();
    JsonPull(const JsonPull&) = delete;
    JsonPull& operator=(const JsonPull&) = delete;

    // The next byte after white space, or '\0' at the end of the text.
    char peek();
    // Index of the next byte.
    std::size_t offset() const;
    // The index of the last byte consumed (0 before anything was read).
    std::size_t last() const;

    // '{' and then the keys one by one: next_key gives false at the closing brace (consumed)
    // and otherwise the key, with its ':' consumed, ready for the value.
    Status begin_object();
    Result<bool> next_key(std::string& key);
    // '[' and then next_element: false at the closing bracket (consumed).
    Status begin_array();
    Result<bool> next_element();

    Result<std::string> string();
    // A number keeps its kind, as parse_json does; the literals true, false, null as values too.
    Result<nlohmann::json> scalar();
    // One whole value as a tree (object keys unique, as parse_json).
    Result<nlohmann::json> value();
    // Passes over one whole value, however it nests (within the depth limit); repeated keys in
    // it are not a fault, since nothing of it is kept.
    Status skip();
    // Only white space may follow: "trailing characters" otherwise.
    Status finish();

    ErrorChain error_at(std::string_view what, std::size_t at) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Serializes `record` into memory and writes it through write_atomic. A record that can't be
// serialized gives the serializer's error with no context, and nothing is written.
template <class T>
Status write_json(const std::filesystem::path& path, const T& record, std::filesystem::perms mode = kDefaultFileMode) {
    const std::string bytes = SORVIK_TRY(to_pretty_json(record));
    return write_atomic(path, bytes, mode);
}

// write_json through write_atomic_within: `root` (a meeting's folder, say) is never created.
template <class T>
Status write_json_within(const std::filesystem::path& root, const std::filesystem::path& path, const T& record) {
    const std::string bytes = SORVIK_TRY(to_pretty_json(record));
    return write_atomic_within(root, path, bytes);
}

// Reads the whole file and parses it with `parse` (text -> Result<T>). Failures: "reading {}"
// over the operating system's error, "parsing {}" over the parser's error, with the path.
template <class Parse>
auto read_json(const std::filesystem::path& path, Parse&& parse)
    -> std::invoke_result_t<Parse, std::string_view> {
    auto text = read_file(path);
    if (!text) return fail(std::move(text.error()).context(fmt::format("reading {}", base::display(path))));
    auto record = std::forward<Parse>(parse)(std::string_view(*text));
    if (!record) return fail(std::move(record.error()).context(fmt::format("parsing {}", base::display(path))));
    return record;
}

template <JsonReadable T>
Result<T> read_json(const std::filesystem::path& path) {
    return read_json(path, [](std::string_view text) { return JsonCodec<T>::read(text); });
}

// ---- codecs of the value types --------------------------------------------------------------

template <>
struct JsonCodec<nlohmann::json> {
    static void write(JsonWriter& w, const nlohmann::json& v) { w.value(v); }
    static Result<nlohmann::json> read(std::string_view text) { return parse_json(text); }
};

template <>
struct JsonCodec<nlohmann::ordered_json> {
    static void write(JsonWriter& w, const nlohmann::ordered_json& v) { w.value(v); }
    static Result<nlohmann::ordered_json> read(std::string_view text) { return parse_json_ordered(text); }
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
}  // namespace detail

template <class T>
void JsonWriter::value(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        number(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        number(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        number(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        number(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        string(std::string_view(v));
    } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
        null();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v) value(*v);
        else null();
    } else if constexpr (detail::IsVector<T>::value) {
        begin_array();
        for (const auto& item : v) value(item);
        end_array();
    } else if constexpr (detail::IsStringMap<T>::value) {
        // A record that is a map is written with its keys in ascending byte order.
        static_assert(std::is_same_v<typename T::key_compare, std::less<std::string>> ||
                          std::is_same_v<typename T::key_compare, std::less<>>,
                      "maps are written in ascending key order");
        begin_object();
        for (const auto& [k, item] : v) member(k, item);
        end_object();
    } else {
        static_assert(JsonWritable<T>, "specialize sorvik::util::JsonCodec<T> with a write function");
        JsonCodec<T>::write(*this, v);
    }
}

}  // namespace sorvik::util
