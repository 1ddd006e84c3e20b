// The settings reader, shared by the file and the value tree. The two differ only where `Source`
// is tested: a tree accepts a date-time as a text and refuses surplus array values, the file
// refuses the one and drops the others, and a date-time given for the `llm` section in the file
// reads as the default section.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/detail/fields.hpp"
#include "config/detail/node.hpp"

namespace sorvik::config::detail {

enum class Source { File, Tree };

struct Fault {
    std::string message;
    std::vector<std::string> path;  // innermost key first while the fault travels outwards
    Pos pos;
};
using Read = std::expected<void, Fault>;

// "string \"x\"", "integer `5`", "floating point `2.5`", "boolean `true`", "sequence", "map", or
// the text of a date-time.
std::string describe(const Node& n);
Fault invalid_type(const Node& n, std::string_view expected);
Fault invalid_value(const Node& n, std::string_view expected);
Fault invalid_length(const Node& n);

// The fault as the file reader reports it: "{message} for key `a.b` at line L column C".
std::string file_fault_text(const Fault& f);
// The fault as the tree reader reports it: "{message}\n" and "in `a.b`\n" when there is a path.
std::string tree_fault_text(const Fault& f);

Read read_field(const Node& n, std::string& out, FieldOpts opts, Source src);
Read read_field(const Node& n, bool& out, FieldOpts opts, Source src);
Read read_field(const Node& n, std::vector<std::string>& out, FieldOpts opts, Source src);
Read read_field(const Node& n, std::uint32_t& out, FieldOpts opts, Source src);
Read read_field(const Node& n, std::uint64_t& out, FieldOpts opts, Source src);
Read read_field(const Node& n, float& out, FieldOpts opts, Source src);
Read read_field(const Node& n, SystemAudioScope& out, FieldOpts opts, Source src);
Read read_field(const Node& n, TranscriptionEngine& out, FieldOpts opts, Source src);
Read read_field(const Node& n, std::vector<NoteTemplate>& out, FieldOpts opts, Source src);
template <Record T>
Read read_field(const Node& n, T& out, FieldOpts opts, Source src);

// limit_to_machine with this machine's processors, each change logged as a warning.
void limit_read_values(Config& config);

// Reads a record over `out`, which holds the record's defaults: present keys replace them.
template <Record T>
Read read_record(const Node& n, T& out, Source src) {
    if (n.kind == Node::Kind::Table) {
        for (const auto& [key, value] : n.entries) {
            Read r;
            for_each_field(out, [&](std::string_view name, auto& member, FieldOpts opts) {
                if (name != key || !r) return;
                r = read_field(value, member, opts, src);
            });
            if (!r) {
                r.error().path.push_back(key);
                return r;
            }
        }
        return {};
    }
    if (n.kind == Node::Kind::Array) {
        if (src == Source::Tree && n.items.size() > field_count<T>())
            return std::unexpected(invalid_length(n));
        std::size_t index = 0;
        Read r;
        for_each_field(out, [&](std::string_view, auto& member, FieldOpts opts) {
            // Values missing at the end leave the defaults; surplus values are never reached.
            if (r && index < n.items.size()) r = read_field(n.items[index], member, opts, src);
            ++index;
        });
        return r;
    }
    return std::unexpected(invalid_type(n, RecordName<T>::value));
}

template <Record T>
Read read_field(const Node& n, T& out, FieldOpts, Source src) {
    if constexpr (std::is_same_v<T, LlmConfig>) {
        // Kept as the file has always been read: a date-time here reads like an empty table.
        if (src == Source::File && n.kind == Node::Kind::DateTime) {
            out = llm_config_default();
            return {};
        }
    }
    return read_record(n, out, src);
}

}  // namespace sorvik::config::detail
