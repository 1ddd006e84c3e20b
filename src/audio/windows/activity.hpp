// Who uses the microphone and who plays audio, from the engine's active endpoints and their
// application sessions; the input and output device lists; process names and the process table.
//
// Thread-safety: everything runs on the caller's thread; the process table and the name cache are
// local to one call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/process_tree.hpp"
#include "audio/windows/engine.hpp"

namespace sorvik::audio::windows::activity {

using audio::ProcessInfo;
using audio::ProcessTable;

struct SessionPids {
    std::vector<std::uint32_t> pids;  // first-seen order, without 0, this program and system sounds
    bool any_active = false;          // every active session counts here
};

struct ProcessName {
    std::string name;
    std::optional<std::string> path;
};

Result<std::vector<std::shared_ptr<Endpoint>>> active_endpoints(DeviceEnumerator& enumerator, Direction direction);
Result<SessionPids> active_session_pids(Engine& engine, Endpoint& endpoint);
ProcessTable process_tree(Engine& engine);
ProcessName process_image_name(Engine& engine, std::uint32_t pid, std::optional<ProcessTable>& table);
// The last path component without its extension ("." files and ".." stay whole).
std::string file_stem(std::string_view path);
Result<std::vector<AudioApp>> scan_sessions(Engine& engine, DeviceEnumerator& enumerator, Direction direction);
Result<std::vector<AudioDevice>> scan_devices(Engine& engine, DeviceEnumerator& enumerator, Direction direction);

}  // namespace sorvik::audio::windows::activity
