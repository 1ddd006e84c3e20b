// The console launcher `sorvik_com`: it stands in for the main program in a console. It starts
// the main program that lies beside it with the same arguments, environment, working folder and
// standard streams, waits for it and ends with its exit code. It has no options of its own
// ("--help" goes to the main program), reads no settings and writes nothing but its two error
// messages.
//
// Thread-safety: `run` and `main` belong to the process's main thread and change its SIGINT
// handling; the path and quoting functions are pure and may be called from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sorvik::launcher {

// The launcher's file name is the main program's with this ending.
inline constexpr std::string_view kLauncherSuffix = "_com";

// The main program for the launcher at `own_path`: the same folder, the file name without the
// launcher's ending ("/opt/sorvik/sorvik_com" → "/opt/sorvik/sorvik"). A name without that
// ending would start the launcher itself: "the launcher's file name does not end in \"_com\"".
Result<std::filesystem::path> target_path(const std::filesystem::path& own_path);

// One argument quoted for a Windows command line, so that the child's C runtime (and
// CommandLineToArgvW) reads it back as exactly this one argument: left as it is when it is not
// empty and holds no space, tab, line feed, vertical tab or double quote; else put in double
// quotes with every quote escaped and the backslashes before a quote or the closing quote
// doubled.
std::string quote_windows_argument(std::string_view argument);

// The whole command line of a child on Windows: the program path in double quotes (a Windows
// path cannot hold one), then each argument quoted, separated by single spaces.
std::string windows_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts the main program with `arguments` (those after the launcher's own name) and waits for
// it. Ctrl+C does not end the launcher while it waits; the main program gets Ctrl+C as usual.
// Returns the child's exit code, 128 + the signal when a signal ended it, or 1 after writing
// "sorvik: " and the error text (own path unavailable) or "sorvik: cannot start {path}: {error}"
// to standard error.
int run(const std::vector<std::string>& arguments);

// The process entry: run with argv[1..].
int main(int argc, char** argv);

}  // namespace sorvik::launcher
