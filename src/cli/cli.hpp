// The command line: its definition, the parsed value and the dispatcher.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.hpp"

namespace sorvik::cli {

struct Cli {
    std::uint8_t verbose = 0;  // number of -v flags
    // The parsed subcommand lives here once the grammar lands.
};

// Parses the process arguments. A command line that does not parse prints the error and usage to
// standard error and ends the process with 2; help and version print to standard output and end
// it with 0.
Cli parse_or_exit(int argc, char** argv);

// The subcommand's name as typed ("app", "daemon", "list", "__watch"…), or "" when none was given.
std::string_view subcommand_name(const Cli& cli);

// Runs the parsed command line.
Status run(const Cli& cli);

}  // namespace sorvik::cli
