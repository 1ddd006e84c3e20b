/*
 * Turns the engine's active endpoints and their audio sessions into rows for the app lists and the
 * device lists. Both scans start from active_endpoints and ask active_session_pids about an
 * endpoint's sessions; scan_sessions then names each process through process_image_name, while
 * scan_devices uses just the any_active flag. A failure to list the endpoints goes back to the
 * caller, whereas a failure on one endpoint costs its rows or leaves a field at its default.
 */
#include "audio/windows/activity.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "audio/windows/capture.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::activity {

Result<std::vector<std::shared_ptr<Endpoint>>> active_endpoints(DeviceEnumerator& enumerator, Direction direction) {
    auto all = SORVIK_TRY(enumerator.active_endpoints(direction));
    // Null entries go here, so both scans can dereference an endpoint without a check.
    std::erase(all, nullptr);
    return all;
}

Result<SessionPids> active_session_pids(Engine& engine, Endpoint& endpoint) {
    const std::uint32_t own = engine.current_pid();
    auto manager = SORVIK_TRY(endpoint.activate_session_manager());
    auto sessions = manager->sessions();
    if (!sessions) return fail(std::move(sessions.error()).context("GetSessionEnumerator"));
    SessionPids out;
    for (const auto& session : *sessions) {
        if (!session || session->state != SessionState::Active) continue;
        // Set before the process filters: an endpoint where only system sounds or this program is
        // active reports any_active with an empty pid list.
        out.any_active = true;
        if (!session->has_control2 || session->system_sounds || !session->pid) continue;
        const std::uint32_t pid = *session->pid;
        if (pid == 0 || pid == own) continue;
        // A process with two active sessions on this endpoint is listed once, at its first
        // position.
        if (std::find(out.pids.begin(), out.pids.end(), pid) == out.pids.end()) out.pids.push_back(pid);
    }
    return out;
}

ProcessTable process_tree(Engine& engine) {
    ProcessTable table;
    auto snapshot = engine.process_snapshot();
    // A failed snapshot gives an empty table instead of an error; process_image_name then ends at
    // its "pid N" text.
    if (!snapshot) return table;
    for (auto& entry : *snapshot) table[entry.pid] = {entry.exe_file, entry.parent};
    return table;
}

std::string file_stem(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Without this test the rule below would find the dot at index 1 and cut ".." down to ".".
    if (last == "..") return std::string(last);
    const auto dot = last.rfind('.');
    // "app.exe" gives "app" and "archive.tar.gz" gives "archive.tar"; a dot at index 0 belongs to
    // the name, so ".profile" stays whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(last);
    return std::string(last.substr(0, dot));
}

ProcessName process_image_name(Engine& engine, std::uint32_t pid, std::optional<ProcessTable>& table) {
    if (pid != 0) {
        if (auto path = engine.process_image_path(pid)) {
            std::string stem = file_stem(*path);
            if (!stem.empty()) return {std::move(stem), std::move(*path)};
        }
    }
    // The snapshot waits for the first pid whose image path gives no name. An empty table also
    // counts as filled, so a failed snapshot is not repeated for the next pid.
    if (!table) table = process_tree(engine);
    auto it = table->find(pid);
    if (it != table->end() && !it->second.exe_file.empty()) {
        std::string stem = file_stem(it->second.exe_file);
        return {stem.empty() ? it->second.exe_file : stem, std::nullopt};
    }
    return {fmt::format("pid {}", pid), std::nullopt};
}

Result<std::vector<AudioApp>> scan_sessions(Engine& engine, DeviceEnumerator& enumerator, Direction direction) {
    auto endpoints = SORVIK_TRY(active_endpoints(enumerator, direction));
    std::map<std::uint32_t, ProcessName> cache;
    std::optional<ProcessTable> table;
    std::vector<AudioApp> rows;
    for (auto& endpoint : endpoints) {
        auto sessions = active_session_pids(engine, *endpoint);
        if (!sessions) {
            util::log::get("sorvik::audio::windows::activity")
                ->debug("session enumeration failed on an endpoint: {}", sessions.error().full());
            continue;
        }
        if (sessions->pids.empty()) continue;
        auto ref = capture::device_id(*endpoint);
        if (!ref) continue;
        for (std::uint32_t pid : sessions->pids) {
            auto it = cache.find(pid);
            // A process active on several endpoints is named once but still gets one row for each
            // endpoint.
            if (it == cache.end()) it = cache.emplace(pid, process_image_name(engine, pid, table)).first;
            rows.push_back(AudioApp{pid, it->second.name, it->second.path, *ref});
        }
    }
    return rows;
}

Result<std::vector<AudioDevice>> scan_devices(Engine& engine, DeviceEnumerator& enumerator, Direction direction) {
    std::vector<std::string> defaults;
    // Both roles count, so two devices can be marked as default when the communications and
    // console defaults differ.
    for (Role role : {Role::Communications, Role::Console})
        if (auto id = capture::default_endpoint_id(enumerator, direction, role)) defaults.push_back(*id);
    auto endpoints = SORVIK_TRY(active_endpoints(enumerator, direction));
    std::vector<AudioDevice> rows;
    for (auto& endpoint : endpoints) {
        auto ref = capture::device_id(*endpoint);
        if (!ref) continue;
        AudioDevice row;
        row.id = ref->id;
        row.name = ref->name;
        std::shared_ptr<AudioClient> client;
        // If activation or the format fails, the device is still listed, with rate and channels as
        // AudioDevice sets them.
        if (!failed(endpoint->activate_client(client)) && client) {
            auto format = client->mix_format();
            if (format && *format) {
                if (auto parsed = capture::parse_wave_format(&**format)) {
                    row.sample_rate = parsed->sample_rate;
                    row.channels = parsed->channels;
                }
            }
        }
        client.reset();
        row.kind = capture::endpoint_kind(*endpoint);
        // The && also spares output devices the read of the form factor.
        row.loopback = direction == Direction::Capture &&
                       capture::is_loopback_input(ref->name, row.kind, capture::endpoint_u32_property(*endpoint));
        row.is_default = std::find(defaults.begin(), defaults.end(), row.id) != defaults.end();
        if (auto sessions = active_session_pids(engine, *endpoint)) row.in_use = sessions->any_active;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace sorvik::audio::windows::activity
