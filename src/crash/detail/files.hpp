// File, time and process helpers of the crash module (not signal-safe; the crash handlers have
// their own writer).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace sorvik::crash::detail {

// The whole file as bytes; the operating system's error under "reading {path}".
Result<std::string> read_bytes(const std::filesystem::path& path);

// Local time as "%Y-%m-%d %H:%M:%S" followed by a space and the UTC offset as "+hh:mm".
std::string local_time_with_offset(std::chrono::sys_seconds when);

// The arguments this process was started with (argv[1..]) from /proc/self/cmdline.
std::vector<std::string> own_arguments();

}  // namespace sorvik::crash::detail
