// The work of the `config` subcommand's arms, each returning the exact text to print on
// standard output (the caller prints it as it stands and reports a failure as "error: " and the
// full chain), plus the two tree operations they are built on.
//
// Thread-safety: any thread; each call loads its own settings.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/tree.hpp"

namespace sorvik::config {

// Whether `key` names a secret setting: it ends in "api_key", or it is "claude_oauth_token".
bool is_secret_key(std::string_view key);

// Hides the secret settings of a tree in place, walking nested tables (not arrays): a non-empty
// text under a secret key becomes "…" followed by its last four characters when it is at least
// 12 characters long, and "…" alone when it is shorter, so a short secret shows nothing of itself.
// An address setting (a key ending in "_url") loses the credentials it carries: its user
// information, and the values of query parameters named like a key or a token.
void mask_api_keys(Value& tree);

// Replaces the value at a dotted key ("llm.provider", "user_name") of a tree. The key must name
// an existing entry through nested tables, else "unknown setting '{key}'". The value text is
// read as TOML ("x = {value}"); when it does not parse it is taken as text, and a text setting
// always stays a text. The kind is checked later, by `config_from_value`.
Status set_config_value(Value& tree, std::string_view dotted_key, std::string_view value_text);

// `config path`: the settings file's path and a line feed. Reads and creates nothing.
std::string path_command();

// `config` alone and `config show`: "# {path}\n", the settings as TOML text with the secrets
// masked, and "\n". Loads the settings (creating the file when missing). A count too large for
// the tree is left out of it and named in a comment line after it, so it never stops the others
// from being shown.
Result<std::string> show_command();

// `config set KEY VALUE`: changes one setting and saves, returning "{KEY} updated\n". Fails with
// "unknown setting '{KEY}'", or with "invalid value for that setting" over the reader's message,
// and then saves nothing. A count too large for the tree stays as it is unless it is the one set.
Result<std::string> set_command(std::string_view key, std::string_view value);

// How `config edit` starts a program; supplied by the caller, which owns process running.
struct EditLaunchers {
    // Runs `editor` (one program path or name, not split into words) with `file` as its only
    // argument and waits for it; its exit status is ignored. Fails only when it cannot start.
    std::function<Status(const std::string& editor, const std::filesystem::path& file)> run_editor;
    // Opens `file` with the system's default application for it.
    std::function<Status(const std::filesystem::path& file)> open_default;
};

// `VISUAL` when set and valid UTF-8, else `EDITOR` by the same rule.
std::optional<std::string> editor_from_environment();

// `config edit`: makes sure the settings file exists (creating it with the defaults), then opens
// it in the editor from the environment, or with the default application when there is none.
// A file that exists but does not read as settings is opened all the same, for mending. Prints
// nothing.
Status edit_command(const EditLaunchers& launchers);

}  // namespace sorvik::config
