// Process listing and ending of process trees, read from /proc and done with process groups
// and signals.
//
// Thread-safety: every function may be called from any thread; none keeps state.
// Failures: functions return plain values (bool, optional, vector, errno); callers above
// winsys turn them into error chains.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::winsys {

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::uint32_t group_id = 0;
    char state = '?';   // the one-letter state of /proc/<pid>/stat ('Z' for a zombie)
    std::string name;   // the short command name
    // When the process started, in clock ticks after boot: with the pid it names one process,
    // since pids are reused.
    std::uint64_t start_ticks = 0;
};

// Facts about one process, or nullopt when there is no such process.
std::optional<ProcessInfo> process_info(std::uint32_t pid);

// Whether `pid` names a live process. A zombie (ended, not yet reaped) is not running.
bool process_running(std::uint32_t pid);

// Every process visible in /proc.
std::vector<ProcessInfo> list_processes();

// The direct children of `pid`.
std::vector<std::uint32_t> child_processes(std::uint32_t pid);

// `pid` and all its descendants, parents before children. Empty when `pid` does not exist.
std::vector<std::uint32_t> process_tree(std::uint32_t pid);

// Whether any live (non-zombie) process is still in process group `group_id`.
bool process_group_alive(std::uint32_t group_id);

// Ends process group `group_id` and every descendant of `leader_pid` (also those that left
// the group): SIGTERM first, then SIGKILL for whatever is still alive after `grace`. Either id
// may be 0 to leave that part out; pass leader_pid 0 once the leader has been reaped, since its
// id may then name another process. This process and its own group are never signalled.
// Waits at most `grace` + `kill_wait`. Returns 0, or the errno of the first signal that failed
// for a reason other than the process being gone already.
int kill_process_tree(std::uint32_t group_id, std::uint32_t leader_pid,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(300),
                      std::chrono::milliseconds kill_wait = std::chrono::milliseconds(1000));

// Raises the nice value of every thread of this process to at least `nice_value` (threads
// started later inherit it from their creator). Returns 0 or the errno of the first failure.
int lower_priority_to(int nice_value);

}  // namespace sorvik::winsys
