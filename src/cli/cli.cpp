#include "cli/cli.hpp"

namespace sorvik::cli {

// Placeholder until the grammar lands.
Cli parse_or_exit(int, char**) { return {}; }
std::string_view subcommand_name(const Cli&) { return ""; }
Status run(const Cli&) { return {}; }

}  // namespace sorvik::cli
