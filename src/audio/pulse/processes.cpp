/*
 * Names the process behind a stream and finds its executable through the /proc exe links.
 * name_process tries the cheap sources first and lists all processes only when they give no name;
 * the caller's optional then keeps that table for later calls.
 */
#include "audio/pulse/processes.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "winsys/process.hpp"

namespace sorvik::audio::pulse {

namespace {

std::optional<std::string> executable(std::uint32_t pid) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
    // The link cannot be read for kernel threads, exited processes or, commonly, other users'
    // processes; that means no path, not an error.
    if (ec || target.empty()) return std::nullopt;
    std::string text = target.string();
    // The kernel marks an executable replaced since the process started.
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    return text;
}

}  // namespace

std::string file_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Without this, the dot at index 1 would cut ".." to ".".
    if (last == "..") return std::string(last);
    const std::size_t dot = last.find_last_of('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar", while ".conf" stays whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

ProcessTable process_table() {
    ProcessTable table;
    for (const winsys::ProcessInfo& p : winsys::list_processes()) {
        std::optional<std::string> exe = executable(p.pid);
        std::string file = exe ? std::filesystem::path(*exe).filename().string() : p.name;
        table[p.pid] = ProcessInfo{std::move(file), p.parent_pid};
    }
    return table;
}

ProcessName name_process(std::uint32_t pid, std::string_view binary, std::optional<ProcessTable>& table) {
    ProcessName out;
    if (pid != 0) out.path = executable(pid);
    if (!binary.empty()) out.name = file_stem(binary);
    // Tests the name, not `binary`: a binary ending in a slash has an empty stem.
    if (out.name.empty() && out.path) out.name = file_stem(*out.path);
    if (out.name.empty()) {
        // A kept table is not refreshed, so a process started later misses here and becomes "pid
        // N".
        if (!table) table = process_table();
        auto it = table->find(pid);
        if (it != table->end() && !it->second.exe_file.empty()) out.name = file_stem(it->second.exe_file);
    }
    if (out.name.empty()) out.name = fmt::format("pid {}", pid);
    return out;
}

}  // namespace sorvik::audio::pulse
