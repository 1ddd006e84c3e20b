// File, time and process helpers of the crash module (not signal-safe; the crash handlers have
// their own writer).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace sorvik::crash::detail {

// The whole file as bytes; the operating system's error under "reading {path}".
Result<std::string> read_bytes(const std::filesystem::path& path);

// Local time with strftime's `format`.
std::string local_time_text(std::time_t when, const char* format);
// Local time as "%Y-%m-%d %H:%M:%S" followed by a space and the UTC offset as "+hh:mm".
std::string local_time_with_offset(std::time_t when);

// The path of the running program, or nothing when /proc/self/exe cannot be read.
std::optional<std::filesystem::path> self_exe();

// The arguments this process was started with (argv[1..]) from /proc/self/cmdline.
std::vector<std::string> own_arguments();

// Starts `program` (or the running program itself when `program` is empty) with `args`,
// detached: in a session of its own, not a child of this process, standard streams on
// /dev/null, no inherited descriptors beyond those. Fails when it cannot be started.
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace sorvik::crash::detail
