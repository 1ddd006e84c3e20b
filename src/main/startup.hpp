// The program's entry: the start-up steps every process runs before its subcommand, and the one
// place where a failed subcommand becomes a message and an exit status.
//
// Thread-safety: everything here runs on the main thread during start-up, before other threads
// exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "cli/cli.hpp"
#include "crash/crash.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"

namespace sorvik::main {

// The log file of a subcommand ("" when none was given): "app.log" for the window ("", "app",
// "ui"), "daemon.log" for the headless service, none for the one-shot commands, which log to the
// console only.
std::optional<std::string_view> log_file_name(std::string_view subcommand);

// With N the count of -v flags: the console takes warnings and worse at N = 0, one level more per
// flag, up to trace. The file takes the same but never less than info.
util::log::Level console_level(std::uint8_t verbose);
util::log::Level file_level(std::uint8_t verbose);

// Library sources are held back unless three or more -v flags ask for trace output.
bool mutes_libraries(std::uint8_t verbose);

// A log file larger than this at start is moved aside once.
inline constexpr std::uintmax_t kLogRotateAboveBytes = 5'000'000;

// Renames `log_file` to the same name with ".1" appended ("app.log" -> "app.log.1", replacing an
// older one) when it is larger than kLogRotateAboveBytes. A missing file or a failed rename
// leaves things as they are.
void rotate_if_large(const std::filesystem::path& log_file);

struct LogPlan {
    std::uint8_t verbose = 0;
    // The console writer, or null when the console is not used.
    spdlog::sink_ptr console;
    // The log file, when the subcommand has one.
    std::optional<std::filesystem::path> file;
};

// Installs the process-wide writers: the console writer at the console level, and the log file at
// the file level after making its folder and rotating it. A file that cannot be opened gives no
// file writer; nothing is reported, because there may be nowhere to report it.
void install_logging(const LogPlan& plan);

// One info line under "sorvik" per folder moved from the former product name, and one warning
// when the settings could not be pointed at the moved folder.
void report_moves(const paths::StorageMoves& storage);

// Hides the Vulkan drivers from speech recognition (and from every child process, which inherits
// the environment) after a GPU crash blocked it.
void apply_gpu_switch(const crash::GpuBlockState& state);

// Appends "error: " and the error's whole chain (credentials masked) to `log_file` as one error
// line: a service started at login or by a service manager has no terminal to show it on.
void log_failure(const std::filesystem::path& log_file, const ErrorChain& error);

// The exit status of a dispatched command: 0 after success; after a failure 1, with "error: ",
// the error's whole chain (credentials in addresses masked) and a line feed written to `err`.
int finish(const Status& outcome, std::FILE* err);

// The whole start-up, then `dispatch` of the parsed command line; returns the exit status: 0
// after success, 1 after a failed subcommand (its error chain printed as "error: ..." on standard
// error). The command-line parser ends the process itself with 2 on a bad command line and with 0
// after help or version.
int run_program(int argc, char** argv, Status (*dispatch)(const cli::Cli&));

// run_program with every command (cli::run): the whole program, which `sorvik` loads from
// kFullProgramFile beside itself for every command line that is neither quick nor the service.
int main(int argc, char** argv);

// ---- Quick start -------------------------------------------------------------------------------
//
// `sorvik` itself holds only what the quick commands need (the settings, the records, the command
// line); everything else is loaded on first use, so `--version`, `status` or `list` never load the
// libraries behind them. The service (`sorvik daemon`) is a library of its own: the service's
// modules and these start-up steps, without the libraries of speech recognition, the AI clients,
// documents, decoding and the window, which the service would otherwise hold in memory all day for
// the minutes it processes a meeting. The full program (every command: audio, decoding,
// documents, speech recognition, the AI clients, the window) is built on the service's library and
// shares it, so a service that loads the full program for its first meeting and the full program
// it loads have one copy of every module and its state (the running jobs, the crash notes, the
// log).

inline constexpr std::string_view kServiceProgramFile = "sorvik-service.so";
// The service program's entry: service_main() below.
inline constexpr const char* kServiceProgramEntry = "sorvik_service_main";
inline constexpr std::string_view kFullProgramFile = "sorvik-full.so";
// The full program's entry: main() above.
inline constexpr const char* kFullProgramEntry = "sorvik_full_main";
// The full program's processing pipeline for the service's workers: `void (std::shared_ptr<
// daemon::Pipeline>*)` fills its argument.
inline constexpr const char* kFullPipelineEntry = "sorvik_full_pipeline";

// Which part of the program runs a command line.
enum class Part {
    Quick,    // help, version, a command line that does not parse, a quick command (cli::is_quick)
    Service,  // `daemon`
    Full,     // everything else
};
Part part_for(int argc, char** argv);

// Whether the command line runs without the full program (part_for gives Part::Quick).
bool runs_quick(int argc, char** argv);

// Loads `file` from beside this program's file, wherever it was started from and whatever name it
// has, and finds `symbol` in it. Fails with "cannot load {file}: {reason}". What is loaded is
// never unloaded: it runs until the process ends.
Result<void*> load_beside(std::string_view file, const char* symbol);

// Loads the full program and runs main() there. A full program that cannot be loaded gives
// "error: cannot load {file}: {reason}" and 1.
int run_full(int argc, char** argv);

// Loads the service program and runs service_main() there, with the same failure as run_full.
int run_service(int argc, char** argv);

// What the `sorvik` program does: the quick path, the service, or the full program.
int start(int argc, char** argv);

// ---- The service program (service_entry.cpp, only in kServiceProgramFile) ------------------------

// run_program for `daemon`; any other command line fails.
int service_main(int argc, char** argv);

}  // namespace sorvik::main
