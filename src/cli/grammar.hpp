// The program's command-line grammar as data, and the CLI11 command built from it.
//
// The tables are the single description of every subcommand: names, about texts, arguments,
// value names, types, defaults, help texts, and the field of the subcommand value each argument
// fills. `build_cli` turns them into the CLI11 command that splits the words and writes them
// straight into that value; the checks CLI11 cannot express the way the command line promises (a
// value that looks like an option, UTF-8 text, unsigned ranges, missing positionals listed
// together) run over the same tables after CLI11 has parsed, and a value that fails them is
// dropped. This is the one header of ours that includes CLI11.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli.hpp"

namespace sorvik::cli {

enum class ArgKind {
    Flag,        // no value; true when given, at most once
    Option,      // a long (and maybe short) name followed by a value
    Positional,  // taken by position
};

enum class ValueType { Text, Path, U64, U32 };

enum class Occurs {
    Once,        // at most once
    Repeatable,  // an option that may be given again, one value each time
    OneOrMore,   // one or more values per use (options may be given again); a positional takes the rest
};

// Writes an argument's words, all of them in command-line order, into the field it fills within
// the subcommand value being built. A word the checks will reject leaves the field as it was.
using StoreArg = std::function<void(CliCommand&, const std::vector<std::string>&)>;

// Puts a command's own value, with the grammar's defaults, where the subcommand value holds it.
using EnterCommand = std::function<void(CliCommand&)>;

struct ArgDef {
    std::string id;          // names the field it fills
    ArgKind kind = ArgKind::Flag;
    std::string long_name;   // without "--"; empty for positionals
    char short_name = 0;     // 0 for none
    std::string value_name;  // upper case; empty for flags
    ValueType type = ValueType::Text;
    bool required = false;   // positionals only
    Occurs occurs = Occurs::Once;
    std::optional<std::string> default_value;
    std::string help;
    bool hidden = false;
    StoreArg store;          // empty for the arguments of `help`, which fill no value
};

struct CommandDef {
    std::string name;
    std::string about;
    std::vector<ArgDef> args;
    std::vector<CommandDef> subcommands;
    bool hidden = false;
    bool subcommand_required = false;
    EnterCommand enter;  // empty for the top level and `help`
};

// The top-level command "sorvik" with every subcommand, in help order. Built once.
const CommandDef& grammar();

// The program's CLI11 command and the subcommand value it fills while it parses. `value` is on the
// heap so that the command's callbacks, which write into it, survive a move of the pair; it means
// something only when a subcommand was chosen and the checks after parsing passed.
struct BoundCli {
    std::unique_ptr<CLI::App> app;
    std::unique_ptr<CliCommand> value;
};

// The program's CLI11 command: the subcommands, the global counted -v/--verbose on every command,
// -h/--help everywhere, -V/--version on the top level only, and a `help` subcommand on every
// command that has subcommands.
BoundCli build_cli();

// Adds every subcommand of the program to the top-level command, in order, bound to `value`.
CLI::App& define_subcommands(CLI::App& top, CliCommand& value);

// Adds the nested subcommands of `project`, bound to `value`.
CLI::App& project_subcommands(CLI::App& project, CliCommand& value);

// "sorvik " and the version.
std::string version_text();

// The help screen of the command at `path` (its names from the top, "sorvik" first).
std::string help_text(const CommandDef& command, const std::vector<std::string>& path);

// The usage line, without the "Usage: " prefix.
std::string usage_text(const CommandDef& command, const std::vector<std::string>& path);

// How an argument is shown in messages: "--meeting <MEETING>", "<FILES>...", "--hidden".
std::string arg_usage(const ArgDef& arg);

// The help text shown by `-h` and the `help` subcommand.
inline constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

}  // namespace sorvik::cli
