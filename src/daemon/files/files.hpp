// The state and control files: "daemon-state.json", which the process running a recorder
// rewrites at every tick, and "daemon-control.json", through which clients send it requests.
// The two processes never call each other; these records, the command nonce and the freshness
// test are the whole channel.
//
// Both files are pretty-printed JSON written whole through the atomic writer, so a reader sees
// the old or the new file and never a mix. A missing, unreadable or damaged control file counts
// as the default record (not paused, no command, nonce 0).
//
// Thread-safety: every function may be called from any thread; nothing is cached or shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "model/model.hpp"

namespace sorvik::daemon {

struct DaemonState {
    std::uint32_t pid = 0;
    std::string state;  // "disabled", "paused", "idle", "arming", "recording", "cooldown", "error", "stopped"
    std::optional<std::string> meeting_id;
    std::optional<std::filesystem::path> meeting_dir;
    std::vector<std::string> apps;
    std::optional<std::string> mic;
    std::optional<std::string> system;
    std::optional<model::DateTime> started_at;
    double elapsed_secs = 0;
    float mic_peak = 0;
    float system_peak = 0;
    bool manual = false;
    std::optional<std::string> last_error;
    std::vector<std::string> processing;
    std::optional<model::DateTime> updated_at;
    friend bool operator==(const DaemonState&, const DaemonState&) = default;
};

struct Control {
    bool paused = false;
    std::optional<std::string> command;
    std::uint64_t nonce = 0;
    friend bool operator==(const Control&, const Control&) = default;
};

// The file texts (pretty JSON, keys in the records' order). A meeting folder that is not valid
// UTF-8 fails with "path contains invalid UTF-8 characters".
Result<std::string> state_to_text(const DaemonState& s);
Result<DaemonState> state_from_text(std::string_view text);
Result<std::string> control_to_text(const Control& c);
Result<Control> control_from_text(std::string_view text);

// "reading {}" / "parsing {}" with the path on failure.
Result<DaemonState> read_json_daemon_state(const std::filesystem::path& path);
// The state record is a live status rewritten at every tick: it is renamed into place like every
// record but never synced to the disk (a sync per tick would only wear it).
Status write_json_daemon_state(const std::filesystem::path& path, const DaemonState& s);
Result<Control> read_json_control(const std::filesystem::path& path);
Status write_json_control(const std::filesystem::path& path, const Control& c);

// A record is fresh while its age, in whole seconds truncated toward zero, is at most this.
inline constexpr std::int64_t kFreshSeconds = 14;

// Whether `pid` names a running process. Process id 0 is never one: the "stopped" record carries
// it, and it must not read as a service that is there.
bool process_exists(std::uint32_t pid);

// The state record when the service counts as running: readable, `updated_at` set and at most
// kFreshSeconds old (a time in the future passes), written by a live process, and not the
// "stopped" record. Never fails: anything else gives nothing.
std::optional<DaemonState> read_state();
std::optional<DaemonState> read_state_at(const std::filesystem::path& path,
                                         std::chrono::sys_time<std::chrono::nanoseconds> now,
                                         const std::function<bool(std::uint32_t)>& exists);
// The freshness and liveness judgement of a record already read.
bool counts_as_running(const DaemonState& s, std::chrono::sys_time<std::chrono::nanoseconds> now,
                       const std::function<bool(std::uint32_t)>& exists);

// The control file read as clients read it: the default record on any failure.
Control read_control_or_default(const std::filesystem::path& path);

// Sets the paused flag, keeping the command and the nonce.
Status set_paused(bool paused);
Status set_paused_in(const std::filesystem::path& path, bool paused);
// Stores `command` with the next nonce (after the largest value comes 1: a command never sets 0,
// which means that none was sent yet), keeping the paused flag. When a file is there but cannot
// be read, the nonce is a random one instead, which the service cannot have seen.
Status send_command(std::string_view command);
Status send_command_in(const std::filesystem::path& path, std::string_view command);

}  // namespace sorvik::daemon
