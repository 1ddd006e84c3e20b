// The processes behind the server's streams: the process table from /proc, and the name and
// executable path of a stream's process.
//
// Thread-safety: plain functions; the table is a snapshot the caller owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/process_tree.hpp"

namespace sorvik::audio::pulse {

// Every process visible in /proc with its executable's file name (the short command name when
// the executable cannot be read) and its parent.
ProcessTable process_table();

struct ProcessName {
    std::string name;
    std::optional<std::string> path;
};

// The name is the stem of the binary the stream reports, else of the executable path, else the
// table's entry, else "pid {}". The path is the process's executable when it can be read.
ProcessName name_process(std::uint32_t pid, std::string_view binary, std::optional<ProcessTable>& table);

// The last path component without its extension ("." files and ".." stay whole).
std::string file_stem(std::string_view path);

}  // namespace sorvik::audio::pulse
