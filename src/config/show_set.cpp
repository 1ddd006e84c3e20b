/*
 * Turns loaded settings into a tree of named values, then prints that tree with secrets hidden or
 * changes one entry and saves the result. Both paths load the settings and build the tree with
 * `lenient_tree`, which reports the counts it could not hold; showing drops those keys and lists
 * them apart, while setting copies them back from the loaded settings after the rebuild. A typed
 * value goes through toml++ and `from_toml` before it replaces the old one. Functions share no
 * state here: each command works on its own `Config` and tree, and an error returns before
 * anything is saved.
 */
#include "config/show_set.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "base/utf8.hpp"
#include "config/config.hpp"
#include "config/detail/toml_dates.hpp"
#include "config/detail/tree_build.hpp"
#include "util/text.hpp"
#include "util/redact.hpp"

namespace sorvik::config {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Below this many characters the tail of a secret would be a large share of it.
constexpr std::size_t kShowTailFrom = 12;

// Start offsets of the UTF-8 characters of `text`.
std::vector<std::size_t> char_starts(std::string_view text) {
    // A byte of the form 10xxxxxx continues a character, so each other byte starts one. Counting
    // starts rather than bytes lets the caller cut between characters and never inside one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

std::string masked(std::string_view secret) {
    auto starts = char_starts(secret);
    // This early return also keeps `starts.size() - 4` below from wrapping round. A 13-character
    // "sk-abcdefghij" passes it and takes the tail from the tenth character, giving "…ghij".
    if (starts.size() < kShowTailFrom) return std::string(kEllipsis);
    return std::string(kEllipsis) + std::string(secret.substr(starts[starts.size() - 4]));
}

void mask_table(Table& table) {
    for (auto& [key, value] : table) {
        if (is_secret_key(key)) {
            // An empty secret stays empty, so the output still tells an unset secret from a hidden
            // one.
            if (auto* text = value.get_if<std::string>(); text && !text->empty()) *text = masked(*text);
        } else if (auto* text = value.get_if<std::string>(); text && key.ends_with("_url")) {
            // An address may carry a password ("https://user:pw@host") or a key in its query.
            *text = util::redact_address(*text);
        } else if (auto* sub = value.get_if<Table>()) {
            mask_table(*sub);
        }
    }
}

// Copies a toml++ node and all below it into the tree's own types by recursion. Dates and times
// become `DateTime` text through the same functions the settings file reader uses.
Value from_toml(const toml::node& node) {
    if (const auto* t = node.as_table()) {
        Table table;
        for (const auto& [key, item] : *t) table[std::string(key.str())] = from_toml(item);
        return Value(std::move(table));
    }
    if (const auto* a = node.as_array()) {
        Array items;
        for (const auto& item : *a) items.push_back(from_toml(item));
        return Value(std::move(items));
    }
    if (const auto* s = node.as_string()) return Value(s->get());
    if (const auto* i = node.as_integer()) return Value(static_cast<std::int64_t>(i->get()));
    if (const auto* f = node.as_floating_point()) return Value(f->get());
    if (const auto* b = node.as_boolean()) return Value(b->get());
    if (const auto* d = node.as_date()) return Value(DateTime{detail::date_text(d->get())});
    if (const auto* tm = node.as_time()) return Value(DateTime{detail::time_text(tm->get())});
    if (const auto* dt = node.as_date_time()) return Value(DateTime{detail::date_time_text(dt->get())});
    return Value(std::string());
}

// The value text read as a TOML value, or nothing when "x = {value}" does not parse or holds no x.
std::optional<Value> parse_value_text(std::string_view value_text) {
    // The text is parsed as the right side of an assignment, so `5` gives an integer and `"a"` a
    // string. A bare word such as `hello` makes toml++ throw, as do an empty text and an integer
    // beyond signed 64 bits; the empty handler lets these fall through to "nothing".
    try {
        toml::table doc = toml::parse(fmt::format("x = {}", value_text));
        if (const toml::node* x = doc.get("x")) return from_toml(*x);
    } catch (const toml::parse_error&) {
    }
    return std::nullopt;
}

// The parts are views into `key`, which must outlive them. At least one part comes back, even for
// an empty key, so callers may use `parts.back()` unchecked; "a." gives "a" and an empty part.
std::vector<std::string_view> split_key(std::string_view key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// True when `key` is `outer` or lies beneath it. The dot test keeps whole names apart: "llm.model"
// is within "llm", but "llms" is not.
bool within(std::string_view key, std::string_view outer) {
    return key == outer || (key.size() > outer.size() && key.starts_with(outer) && key[outer.size()] == '.');
}

void remove_key(Value& tree, std::string_view dotted_key) {
    auto parts = split_key(dotted_key);
    Value* at = &tree;
    // Walks down to the table that holds the last part. A step that is missing or is no table ends
    // the removal quietly, with the tree unchanged.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto* table = at->get_if<Table>();
        if (!table) return;
        auto it = table->find(std::string(parts[i]));
        if (it == table->end()) return;
        at = &it->second;
    }
    if (auto* table = at->get_if<Table>()) table->erase(std::string(parts.back()));
}

}  // namespace

Result<Value> parse_toml_text(std::string_view text) {
    try {
        toml::table root = toml::parse(text);
        return from_toml(root);
    } catch (const toml::parse_error& e) {
        return fail(ErrorChain::msg(fmt::format("{} at line {} column {}", e.description(), e.source().begin.line,
                                                e.source().begin.column),
                                    ErrorKind::Toml));
    }
}

bool is_secret_key(std::string_view key) { return key.ends_with("api_key") || key == "claude_oauth_token"; }

void mask_api_keys(Value& tree) {
    if (auto* table = tree.get_if<Table>()) mask_table(*table);
}

Status set_config_value(Value& tree, std::string_view dotted_key, std::string_view value_text) {
    auto unknown = [&] { return fail_fmt("unknown setting '{}'", dotted_key); };
    auto parts = split_key(dotted_key);
    Value* current = &tree;
    // The lookups finish before anything is written, so an unknown key leaves the tree as it was.
    // `find` is used rather than indexing so that a mistyped name is refused and not added.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto* table = current->get_if<Table>();
        if (!table) return unknown();
        auto it = table->find(std::string(parts[i]));
        if (it == table->end()) return unknown();
        current = &it->second;
    }
    auto* table = current->get_if<Table>();
    if (!table) return unknown();
    auto it = table->find(std::string(parts.back()));
    if (it == table->end()) return unknown();

    Value replacement = parse_value_text(value_text).value_or(Value(std::string(value_text)));
    // For a text setting, a value that parsed as another kind goes back to the text as typed:
    // `123` is stored as "123", and `1.50` keeps its last zero.
    if (it->second.is<std::string>() && !replacement.is<std::string>()) replacement = Value(std::string(value_text));
    it->second = std::move(replacement);
    return {};
}

std::string path_command() { return base::display(path()) + "\n"; }

Result<std::string> show_command() {
    Config config = SORVIK_TRY(load());
    std::vector<std::string> too_large;
    Value tree = detail::lenient_tree(config, too_large);
    // `lenient_tree` left 9223372036854775807 in place of each of these counts. Without the
    // removal that number would be printed as though it were the setting; the real one is read
    // from `config` below.
    for (const auto& key : too_large) remove_key(tree, key);
    // Masking must come before `to_toml_text`, since it works on the keys of the tree and not on
    // finished text.
    mask_api_keys(tree);
    std::string out = fmt::format("# {}\n{}\n", base::display(path()), to_toml_text(tree));
    for (const auto& key : too_large)
        out += fmt::format("# not shown: {} = {} is too large for the settings tree\n", key,
                           detail::u64_setting(config, key));
    return out;
}

Result<std::string> set_command(std::string_view key, std::string_view value) {
    Config loaded = SORVIK_TRY(load());
    std::vector<std::string> too_large;
    Value tree = detail::lenient_tree(loaded, too_large);
    SORVIK_TRY_VOID(set_config_value(tree, key, value));
    auto rebuilt = config_from_value(std::move(tree));
    if (!rebuilt) return fail(std::move(rebuilt.error()).context("invalid value for that setting"));

    // What the tree could not carry goes back as it was, unless it is what was set.
    for (const auto& large : too_large)
        if (!within(large, key)) detail::copy_u64_setting(*rebuilt, loaded, large);
    // The tree has no form for this member, so the rebuilt settings lack it and it has to be
    // carried over before saving.
    rebuilt->llm.unreadable_secrets = loaded.llm.unreadable_secrets;
    // An entry whose setting was just replaced, directly or through its table, is dropped. `erase`
    // returns the following entry, so the loop advances by itself only when nothing was erased.
    for (auto it = rebuilt->llm.unreadable_secrets.begin(); it != rebuilt->llm.unreadable_secrets.end();) {
        if (within("llm." + it->first, key)) it = rebuilt->llm.unreadable_secrets.erase(it);
        else ++it;
    }
    SORVIK_TRY_VOID(save(*rebuilt));
    return fmt::format("{} updated\n", key);
}

std::optional<std::string> editor_from_environment() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* v = std::getenv(name);
        if (v && base::is_valid_utf8(v)) return std::string(v);
    }
    return std::nullopt;
}

Status edit_command(const EditLaunchers& launchers) {
    auto file = path();
    // The loaded settings are discarded: the call matters because it creates a missing file, and
    // its error matters only if there is still no file after it.
    if (auto loaded = load(); !loaded) {
        // The file is opened to be mended; only failing to create a missing one stops here.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return fail(std::move(loaded.error()));
    }
    if (auto editor = editor_from_environment()) return launchers.run_editor(*editor, file);
    return launchers.open_default(file);
}

}  // namespace sorvik::config
