// Helpers shared by the grammar and the parser; not for other modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/grammar.hpp"

namespace sorvik::cli::detail {

// What CLI11 records for an option written without its value. Its NUL byte keeps it apart from
// every real argument, which cannot hold one.
inline const std::string& no_value_marker() {
    static const std::string marker("\0no value", 9);
    return marker;
}

// The name under which CLI11 knows the argument: "--long" for options and flags, the id for
// positionals.
inline std::string cli11_key(const ArgDef& arg) {
    return arg.kind == ArgKind::Positional ? arg.id : "--" + arg.long_name;
}

// The definition of the `help` subcommand that every command with subcommands gets.
const CommandDef& help_command_def();

// The verbosity flag every command carries.
inline constexpr std::string_view kVerboseNames = "-v,--verbose";
inline constexpr std::string_view kVerboseHelp = "More logging (-v info, -vv debug)";

// Decimal digits with an optional leading "+", at most `max`. On failure, the reason in the
// words the command line uses ("invalid digit found in string", …).
struct UnsignedParse {
    std::optional<std::uint64_t> value;
    std::string_view reason;
};
UnsignedParse parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace sorvik::cli::detail
