/*
 * Converts settings to a tree of named values and back, and writes such a tree as TOML text.
 * `build_table` walks the fields of each record with `for_each_field` and picks the tree form from
 * the member's C++ type; one walk serves both the strict conversion and the lenient one, which
 * differ only in what a too large count does. The way back turns the tree into a `Node` and reads
 * it over the default settings. Counts that do not fit the tree are reached by dotted key through
 * `visit_u64`, straight from the `Config`. The text writer puts plain entries before sub-tables at
 * each level, as TOML needs.
 */
#include "config/tree.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "config/detail/fields.hpp"
#include "config/detail/node.hpp"
#include "config/detail/reader.hpp"
#include "config/detail/tree_build.hpp"

namespace sorvik::config {

namespace {

constexpr std::uint64_t kTreeIntMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// At the root the prefix is empty and no dot is written, so keys read "user_name" and
// "llm.provider", the form `set_config_value` takes.
std::string dotted(std::string_view prefix, std::string_view name) {
    return prefix.empty() ? std::string(name) : fmt::format("{}.{}", prefix, name);
}

// Builds the table of a record. `too_large` is null for the strict conversion, which then
// stops at the first count the tree cannot hold.
template <detail::Record T>
bool build_table(const T& record, Table& table, std::string_view prefix, std::vector<std::string>* too_large) {
    bool ok = true;
    detail::for_each_field(record, [&](std::string_view name, const auto& member, detail::FieldOpts) {
        // The walk over the fields cannot be broken off from in here, so after a failure the
        // remaining fields are passed over one by one. The table is then incomplete, and the
        // strict caller discards it.
        if (!ok) return;
        using M = std::decay_t<decltype(member)>;
        std::string key(name);
        if constexpr (detail::Record<M>) {
            Table sub;
            ok = build_table(member, sub, dotted(prefix, name), too_large);
            table[key] = Value(std::move(sub));
        } else if constexpr (std::is_same_v<M, std::vector<NoteTemplate>>) {
            Array formats;
            for (const auto& t : member) {
                Table sub;
                build_table(t, sub, dotted(prefix, name), too_large);
                formats.emplace_back(std::move(sub));
            }
            table[key] = Value(std::move(formats));
        } else if constexpr (std::is_same_v<M, std::string>) {
            table[key] = Value(member);
        } else if constexpr (std::is_same_v<M, bool>) {
            table[key] = Value(member);
        } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
            Array list(member.begin(), member.end());
            table[key] = Value(std::move(list));
        } else if constexpr (std::is_same_v<M, std::uint32_t>) {
            table[key] = Value(static_cast<std::int64_t>(member));
        } else if constexpr (std::is_same_v<M, std::uint64_t>) {
            // The tree holds signed 64-bit integers, so 9223372036854775807 still fits and one
            // more does not. The strict form fails there. The lenient form notes the dotted key
            // and stores the maximum, which keeps the entry in place so that it can still be found
            // and replaced, and is still an integer when the tree is read back.
            if (member > kTreeIntMax) {
                if (!too_large) {
                    ok = false;
                    return;
                }
                too_large->push_back(dotted(prefix, name));
                table[key] = Value(std::numeric_limits<std::int64_t>::max());
            } else {
                table[key] = Value(static_cast<std::int64_t>(member));
            }
        } else if constexpr (std::is_same_v<M, float>) {
            // Widening is exact, so the tree may show more digits than were typed: a float 0.1
            // becomes about 0.100000001490116. For a NaN, `fabs` clears the sign, so both signs
            // give the same value.
            double widened = member;
            if (std::isnan(widened)) widened = std::fabs(widened);
            table[key] = Value(widened);
        } else if constexpr (std::is_same_v<M, SystemAudioScope>) {
            table[key] = Value(std::string(detail::kScopeNames[member == SystemAudioScope::All ? 0 : 1]));
        } else if constexpr (std::is_same_v<M, TranscriptionEngine>) {
            table[key] = Value(std::string(detail::kEngineNames[member == TranscriptionEngine::Local ? 0 : 1]));
        } else {
            // The condition depends on `M`, so it fails only when a field of an unhandled type
            // reaches this branch. A setting of a new type therefore does not compile until it is
            // given a tree form above.
            static_assert(sizeof(M) == 0, "no tree form for this member");
        }
    });
    return ok;
}

// The unsigned 64-bit setting at `key`: read from a const `record` into `value`, or, with
// `write`, set from `value`.
template <class Self>
void visit_u64(Self& record, std::string_view prefix, std::string_view key, std::uint64_t& value, bool write) {
    // One template serves reading and writing: `Self` is a const or a plain record, and `member`
    // takes its constness. If no unsigned 64-bit field has this key, neither `value` nor the
    // record changes.
    detail::for_each_field(record, [&](std::string_view name, auto& member, detail::FieldOpts) {
        using M = std::decay_t<decltype(member)>;
        std::string here = dotted(prefix, name);
        if constexpr (detail::Record<M>) {
            // The added dot limits the descent to the record the key passes through: "llm.x"
            // enters "llm" but not a record called "ll".
            if (key.starts_with(here + ".")) visit_u64(member, here, key, value, write);
        } else if constexpr (std::is_same_v<M, std::uint64_t>) {
            if (here != key) return;
            // The choice is made at compile time because assigning to a const member would not
            // compile. A plain record visited without `write` is neither read nor changed.
            if constexpr (std::is_const_v<std::remove_reference_t<decltype(member)>>) value = member;
            else if (write) member = value;
        }
    });
}

// ---- TOML text of a tree ----------------------------------------------------------------------

std::string inline_value(const Value& v, bool top);

std::string array_text(const Array& items, bool top) {
    if (items.empty()) return "[]";
    if (!top || items.size() == 1) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ", ";
            out += inline_value(items[i], false);
        }
        return out + "]";
    }
    std::string out = "[\n";
    for (const auto& item : items) out += fmt::format("    {},\n", inline_value(item, false));
    return out + "]";
}

std::string inline_value(const Value& v, bool top) {
    // Each type the tree can hold has its own branch, and the last one is the table, written
    // inline. `DateTime` text goes out without quotes, because quotes would turn it into a string
    // when read again.
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) return detail::toml_string(x);
            else if constexpr (std::is_same_v<T, std::int64_t>) return fmt::format("{}", x);
            else if constexpr (std::is_same_v<T, double>) return detail::format_f64(x);
            else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, DateTime>) return x.text;
            else if constexpr (std::is_same_v<T, Array>) return array_text(x, top);
            else {
                if (x.empty()) return "{}";
                std::string out = "{ ";
                bool first = true;
                for (const auto& [key, item] : x) {
                    if (!first) out += ", ";
                    first = false;
                    out += fmt::format("{} = {}", detail::toml_key(key), inline_value(item, false));
                }
                return out + " }";
            }
        },
        v.storage());
}

// Tells whether an array can be written as `[[name]]` sections. An empty one cannot, as it would
// have no section and its key would vanish; it is written as `[]` instead. One item of another
// kind also keeps the array inline.
bool is_table_array(const Value& v) {
    const auto* a = v.get_if<Array>();
    if (!a || a->empty()) return false;
    for (const auto& item : *a)
        if (!item.is<Table>()) return false;
    return true;
}

void write_table(std::string& out, const Table& table, const std::string& prefix) {
    for (const auto& [key, v] : table) {
        // Plain entries go first because TOML gives each line after a `[name]` header to that
        // table. With "llm" and "user_name" at the root, writing `[llm]` first would make
        // "user_name" read back as "llm.user_name".
        if (v.is<Table>() || is_table_array(v)) continue;
        out += fmt::format("{} = {}\n", detail::toml_key(key), inline_value(v, true));
    }
    for (const auto& [key, v] : table) {
        // Headers carry the full path from the root, since TOML does not nest them by position.
        // Each part passes through `toml_key` on its own, so the joining dots stay separate from
        // the names.
        std::string name = prefix.empty() ? detail::toml_key(key) : prefix + "." + detail::toml_key(key);
        if (const auto* sub = v.get_if<Table>()) {
            out += fmt::format("\n[{}]\n", name);
            write_table(out, *sub, name);
        } else if (is_table_array(v)) {
            // Each item gets its own header, even when it is empty, so the number of items
            // survives. Sub-tables written below it belong to the latest item with that name.
            for (const auto& item : *v.get_if<Array>()) {
                out += fmt::format("\n[[{}]]\n", name);
                write_table(out, *item.get_if<Table>(), name);
            }
        }
    }
}

}  // namespace

Result<Value> to_toml_value(const Config& config) {
    Table root;
    // The null list selects the strict form: a count above the signed 64-bit range fails the whole
    // conversion instead of being replaced.
    if (!build_table(config, root, "", nullptr)) return fail(ErrorChain::msg("u64 value was too large", ErrorKind::Toml));
    return Value(std::move(root));
}

Result<Config> config_from_value(Value tree) {
    detail::Node root = detail::node_from_value(tree);
    // Reading starts from the default settings and writes over them. On a fault the half-filled
    // `config` is dropped and only the message is returned; the limits are applied only after a
    // complete read.
    Config config = default_config();
    if (auto r = detail::read_record(root, config, detail::Source::Tree); !r)
        return fail(ErrorChain::msg(detail::tree_fault_text(r.error()), ErrorKind::Toml));
    detail::limit_read_values(config);
    return config;
}

std::string to_toml_text(const Value& tree) {
    std::string out;
    if (const auto* table = tree.get_if<Table>()) {
        write_table(out, *table, "");
        // Each header is preceded by an empty line. When the root has no plain entries, that line
        // would open the text, so it is removed.
        if (out.starts_with('\n')) out.erase(0, 1);
    } else {
        out = inline_value(tree, true) + "\n";
    }
    return out;
}

namespace detail {

Value lenient_tree(const Config& config, std::vector<std::string>& too_large) {
    Table root;
    // The result needs no check: with a list to write to, a too large count is recorded and
    // `build_table` does not fail.
    build_table(config, root, "", &too_large);
    return Value(std::move(root));
}

std::uint64_t u64_setting(const Config& config, std::string_view dotted_key) {
    // The zero set here is what the caller gets when the key matches no unsigned 64-bit setting.
    std::uint64_t value = 0;
    visit_u64(config, "", dotted_key, value, false);
    return value;
}

void copy_u64_setting(Config& target, const Config& source, std::string_view dotted_key) {
    std::uint64_t value = 0;
    // Reads from the const `source`, then writes to `target`, so the full unsigned range is kept
    // without passing through the tree. Both are the same type, so a key that matches nothing in
    // one matches nothing in the other and `target` stays as it was.
    visit_u64(source, "", dotted_key, value, false);
    visit_u64(target, "", dotted_key, value, true);
}

}  // namespace detail

}  // namespace sorvik::config
