/*
 * Reads nodes into typed settings members and words the faults when a node does not fit. The
 * record reader in the header picks a read_field overload by the member's type; the overload
 * checks the node's kind, then its range or name, and assigns only on success. A fault starts with
 * a message and the offending node's position, and gains one key at each enclosing table on its
 * way out. The two text functions at the end of that path turn it into the file's or the tree's
 * wording.
 */
#include "config/detail/reader.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/text.hpp"

namespace sorvik::config::detail {

namespace {

// Both widths are read into the same 64-bit member with the same range; the option changes only
// the type named in a fault.
std::string_view width_name(FieldOpts opts) { return opts.width == Width::U64 ? "u64" : "usize"; }

std::unexpected<Fault> type_fault(const Node& n, std::string_view expected) {
    return std::unexpected(invalid_type(n, expected));
}

// Round-to-nearest narrowing that is defined for every input: beyond the single-precision range
// a value becomes an infinity of its sign once it reaches half a unit past the largest float.
float to_f32(double d) {
    if (std::isnan(d)) return static_cast<float>(d);
    // The largest float is 2^128 - 2^104 and its neighbours lie 2^104 apart, so half a unit more
    // is 2^128 - 2^103. A double holds that exactly, and a value right on it already counts as
    // infinite.
    constexpr double kLimit = static_cast<double>(FLT_MAX) + 0x1p103;
    if (d >= kLimit) return std::numeric_limits<float>::infinity();
    if (d <= -kLimit) return -std::numeric_limits<float>::infinity();
    // Between the largest float and the limit, rounding goes back down. This is done by hand
    // because C++ leaves a cast of an out-of-range double undefined.
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

template <std::size_t N>
Read read_enum(const Node& n, std::size_t& index, const std::string_view (&names)[N], Source src) {
    auto unknown = [&](std::string_view found) {
        std::string message = fmt::format("unknown variant `{}`, expected ", found);
        for (std::size_t i = 0; i < N; ++i) {
            // Two names read "`a` or `b`", three read "`a`, `b` or `c`".
            if (i > 0) message += i + 1 == N ? " or " : ", ";
            message += fmt::format("`{}`", names[i]);
        }
        return std::unexpected(Fault{std::move(message), {}, n.pos});
    };
    auto match = [&](std::string_view text) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == text) return i;
        return std::nullopt;
    };
    if (n.kind == Node::Kind::String || (n.kind == Node::Kind::DateTime && src == Source::Tree)) {
        if (auto i = match(n.text)) {
            index = *i;
            return {};
        }
        return unknown(n.text);
    }
    // The one other form of an enumerated value: a table of one key naming it, with nothing in it.
    if (n.kind == Node::Kind::Table && n.entries.size() == 1) {
        const auto& [key, value] = n.entries.front();
        auto i = match(key);
        if (!i) return unknown(key);
        // Both `x = {}` and `x = []` select x. With anything else inside, a known key falls
        // through to the type fault, while an unknown key has already been reported by name.
        bool empty = (value.kind == Node::Kind::Table && value.entries.empty()) ||
                     (value.kind == Node::Kind::Array && value.items.empty());
        if (empty) {
            index = *i;
            return {};
        }
    }
    return type_fault(n, "a string");
}

}  // namespace

std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::String: return "string " + util::quoted(n.text);
        case Node::Kind::Integer: return fmt::format("integer `{}`", int_to_string(n.integer));
        case Node::Kind::Float:
            // Messages spell this value "NaN" whatever its sign, unlike the TOML form, which would
            // give "nan" or "-nan".
            return fmt::format("floating point `{}`", std::isnan(n.number) ? std::string("NaN")
                                                                              : format_f64(n.number));
        case Node::Kind::Boolean: return fmt::format("boolean `{}`", n.boolean);
        case Node::Kind::DateTime: return n.text;
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Table: return "map";
    }
    return "value";
}

Fault invalid_type(const Node& n, std::string_view expected) {
    return Fault{fmt::format("invalid type: {}, expected {}", describe(n), expected), {}, n.pos};
}

// For a node of the right kind whose value is out of range, such as -1 for a u32; a node of the
// wrong kind gets invalid_type instead. The path starts empty in both and is filled by the
// callers.
Fault invalid_value(const Node& n, std::string_view expected) {
    return Fault{fmt::format("invalid value: {}, expected {}", describe(n), expected), {}, n.pos};
}

Fault invalid_length(const Node& n) {
    return Fault{fmt::format("invalid length {}, expected fewer elements in array", n.items.size()), {}, n.pos};
}

namespace {
std::string joined_path(const Fault& f) {
    std::string path;
    // Keys were pushed from the inside out, so walking backwards puts the outermost first: {"b",
    // "a"} gives "a.b".
    for (auto it = f.path.rbegin(); it != f.path.rend(); ++it) {
        if (!path.empty()) path += '.';
        path += *it;
    }
    return path;
}
}  // namespace

std::string file_fault_text(const Fault& f) {
    std::string text = f.message;
    if (!f.path.empty()) text += fmt::format(" for key `{}`", joined_path(f));
    if (f.pos.line > 0) text += fmt::format(" at line {} column {}", f.pos.line, f.pos.column);
    return text;
}

std::string tree_fault_text(const Fault& f) {
    std::string text = f.message + "\n";
    if (!f.path.empty()) text += fmt::format("in `{}`\n", joined_path(f));
    return text;
}

Read read_field(const Node& n, std::string& out, FieldOpts, Source src) {
    if (n.kind == Node::Kind::String || (n.kind == Node::Kind::DateTime && src == Source::Tree)) {
        out = n.text;
        return {};
    }
    return type_fault(n, "a string");
}

Read read_field(const Node& n, bool& out, FieldOpts, Source) {
    if (n.kind != Node::Kind::Boolean) return type_fault(n, "a boolean");
    out = n.boolean;
    return {};
}

Read read_field(const Node& n, std::vector<std::string>& out, FieldOpts opts, Source src) {
    if (n.kind != Node::Kind::Array) return type_fault(n, "a sequence");
    // Collected aside so that a bad item leaves the previous list in place, and a good list
    // replaces the defaults instead of adding to them. An item's fault carries its own position
    // but no index in the path.
    std::vector<std::string> list;
    list.reserve(n.items.size());
    for (const auto& item : n.items) {
        std::string text;
        if (auto r = read_field(item, text, opts, src); !r) return r;
        list.push_back(std::move(text));
    }
    out = std::move(list);
    return {};
}

Read read_field(const Node& n, std::uint32_t& out, FieldOpts, Source) {
    if (n.kind != Node::Kind::Integer) return type_fault(n, "u32");
    // The node's integer is 128 bits wide, so the test sees the number as written: 4294967296 is
    // refused here, where narrowing first would have made it 0.
    if (n.integer < 0 || n.integer > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(invalid_value(n, "u32"));
    out = static_cast<std::uint32_t>(n.integer);
    return {};
}

Read read_field(const Node& n, std::uint64_t& out, FieldOpts opts, Source) {
    if (n.kind != Node::Kind::Integer) return type_fault(n, width_name(opts));
    if (n.integer < 0 || n.integer > static_cast<Int>(std::numeric_limits<std::uint64_t>::max()))
        return std::unexpected(invalid_value(n, width_name(opts)));
    out = static_cast<std::uint64_t>(n.integer);
    return {};
}

Read read_field(const Node& n, float& out, FieldOpts, Source) {
    if (n.kind == Node::Kind::Float) {
        // A number too large for a float is not a fault; 1e39 is stored as infinity.
        out = to_f32(n.number);
        return {};
    }
    if (n.kind == Node::Kind::Integer) {
        // Every 128-bit integer lies inside the single-precision range.
        out = static_cast<float>(n.integer);
        return {};
    }
    return type_fault(n, "f32");
}

Read read_field(const Node& n, SystemAudioScope& out, FieldOpts, Source src) {
    std::size_t index = 0;
    if (auto r = read_enum(n, index, kScopeNames, src); !r) return r;
    // The index is a place in kScopeNames, so the order of that table decides the meaning. Every
    // index but 0 gives MeetingApp, so a further name there needs its own case here.
    out = index == 0 ? SystemAudioScope::All : SystemAudioScope::MeetingApp;
    return {};
}

Read read_field(const Node& n, TranscriptionEngine& out, FieldOpts, Source src) {
    std::size_t index = 0;
    if (auto r = read_enum(n, index, kEngineNames, src); !r) return r;
    // Tied to the order of kEngineNames in the same way: the first name is Local, the rest OpenAi.
    out = index == 0 ? TranscriptionEngine::Local : TranscriptionEngine::OpenAi;
    return {};
}

Read read_field(const Node& n, std::vector<NoteTemplate>& out, FieldOpts, Source src) {
    if (n.kind != Node::Kind::Array) return type_fault(n, "a sequence");
    std::vector<NoteTemplate> list;
    list.reserve(n.items.size());
    for (const auto& item : n.items) {
        // Each item starts from a fresh template, so keys it leaves out keep that type's defaults
        // and take nothing from the item before. A bad key `k` in an item of list `l` is reported
        // as `l.k`, without saying which item in the path.
        NoteTemplate t;
        if (auto r = read_record(item, t, src); !r) return r;
        list.push_back(std::move(t));
    }
    out = std::move(list);
    return {};
}

}  // namespace sorvik::config::detail
