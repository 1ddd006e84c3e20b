// Processes: facts about them (from /proc), ending process trees (with process groups and
// signals), finding installed programs, and running child programs with time limits.
//
// Thread-safety: every function may be called from any thread at once; nothing is cached.
// The runners start no threads: the calling thread waits for the child's end, its output and
// its appetite for input in one poll, and writes and reads the pipes itself.
// Failures: the low-level functions return plain values (bool, optional, vector, errno); the
// runners and lookups return error chains.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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
// may be 0 to leave that part out; pass leader_pid 0 once the leader has ended, since its
// children have moved elsewhere and, once it is reaped, its id may name another process. This
// process and its own group are never signalled. The processes are found in one look at /proc
// (and one more for members the group gained meanwhile) and waited for through pidfds, at
// most `grace` + `kill_wait`. Returns 0, or the errno of the first signal that failed for a
// reason other than the process being gone already.
int kill_process_tree(std::uint32_t group_id, std::uint32_t leader_pid,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(300),
                      std::chrono::milliseconds kill_wait = std::chrono::milliseconds(1000));

// Raises the nice value of every thread of this process to at least `nice_value` (threads
// started later inherit it from their creator). Returns 0 or the errno of the first failure.
int lower_priority_to(int nice_value);


// ---- Process facts ------------------------------------------------------------------------

// The number of physical processor cores (hardware threads of one core count once), or
// nothing when the system does not say.
std::optional<unsigned> physical_core_count();
// The processors this process may use: its affinity mask (a taskset or a container's cpuset),
// capped by the CPU quota of its control group and the groups above it (cgroup v2 "cpu.max"),
// at least 1.
unsigned usable_processor_count();

// The processors a "cpu.max" text grants: "150000 100000" (quota, then period, in microseconds)
// is 1.5; nothing for "max" (no quota) or a text that is not a quota.
std::optional<double> cpu_max_processors(std::string_view text);
// The processors to plan with: the affinity's count, capped by a quota rounded up (a quota of
// 1.5 keeps two threads busy three quarters of the time), at least 1.
unsigned processors_within(unsigned affinity, std::optional<double> quota);

// Processor time, in seconds since boot, that the processors this process may run on spent busy
// (on anyone's work, this process's own included; not the time a hypervisor stole from them);
// nothing when the system does not say.
std::optional<double> busy_processor_seconds();
// The same summed from a "/proc/stat" text over the processors `usable` says yes to.
std::optional<double> busy_seconds_in_stat(std::string_view stat_text, bool (*usable)(unsigned cpu));
// Processor time this process has used, every thread of it, in seconds.
double own_processor_seconds();

// The threads of the whole system that are running or waiting for a processor at this moment,
// this process's own included; nothing when the system does not say. Cheap enough to read
// every few milliseconds.
std::optional<unsigned> runnable_thread_count();

// Physical memory available to new work without swapping, in bytes; 0 when it cannot be read.
std::uint64_t available_physical_memory();

// Moves the whole process to a below-normal scheduling priority (nice 10, the middle ground
// that Windows' below-normal class stands for). A failure gives the operating system's error
// under "lowering the process priority"; callers log it and go on.
Status lower_process_priority();

// Lifts the calling thread back to the nice value `nice` when it runs lower (a higher value), for
// the threads that must keep pace in a process the service lowered. Threads inherit the nice
// value of the thread that starts them. Raising needs a privilege most users lack (root, or an
// RLIMIT_NICE that allows it); without it the thread stays where it is, and nothing is reported.
void raise_current_thread(int nice);

// ---- Program lookup -----------------------------------------------------------------------

// The folders of a search-path value (a "PATH"), in order, that can be trusted: empty and
// relative entries are left out, since they would resolve against whatever folder the program
// happens to run in, where anyone may have left a file with a tool's name.
std::vector<std::filesystem::path> absolute_search_folders(std::string_view search_path);

// The full path of the first regular, executable file named `name` in: the absolute folders
// of "PATH" in order; then the per-user tool folders under the profile folder (".local/bin",
// ".claude/local", ".npm-global/bin", ".bun/bin", ".cargo/bin", ".volta/bin", "bin",
// ".local/share/pnpm", "Library/pnpm", "AppData/Roaming/npm", then the "bin" of every entry
// of ".nvm/versions/node" in listing order); then "/opt/homebrew/bin", "/usr/local/bin",
// "/usr/bin", "/snap/bin". Empty and relative "PATH" entries are skipped, so nothing is ever
// picked up from the working folder. A name that is empty or holds a "/" finds nothing.
std::optional<std::filesystem::path> locate_program(std::string_view name);

// A search-path value for child processes: the absolute folders of "PATH", then the profile
// folder's ".local/bin", ".claude/local", ".npm-global/bin", ".bun/bin", ".cargo/bin",
// ".volta/bin", then "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", joined by
// ":". Empty when a folder holds a ":" and so cannot be written into such a value.
std::string extended_path();

// ---- Child processes ----------------------------------------------------------------------
//
// Every child of this program is started here, through posix_spawn: it gets its standard
// streams as each starter says and no other descriptor of this process (a lock file, a socket,
// a pipe of another child), with every signal unblocked and at its default.

// A program to run, prepared by the caller. The arguments go to the program as they are;
// nothing passes through a shell.
struct Command {
    std::filesystem::path program;  // a bare name (looked up in the child's "PATH") or a path
    std::vector<std::string> args;
    // Changes to the inherited environment: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    bool clear_env = false;  // start from an empty environment instead of this process's
    std::optional<std::filesystem::path> cwd;
    // The name the program sees as its own (its argv[0]); the program as given when not set.
    std::optional<std::string> arg0;
};

// The result of a child that ran to its end, whatever its exit code.
struct CommandOutput {
    bool success = false;  // the exit code was 0
    std::string stdout;    // everything written to standard output, decoded
    std::string stderr;    // everything written to standard error, decoded
};

using Seconds = std::chrono::duration<double>;

// The grace times and bounds of the runners. The defaults suit real programs; tests set the
// grace times to a few milliseconds.
struct RunLimits {
    // How long output may still come after the child has ended. Processes it left running that
    // keep the pipes open (a launcher's helper) are ended after this, with the child's group.
    std::chrono::milliseconds output_grace{1000};
    // When a tree is ended: how long its processes get between SIGTERM and SIGKILL, and then
    // for SIGKILL to take effect.
    std::chrono::milliseconds term_grace{250};
    std::chrono::milliseconds kill_wait{1000};
    // Output kept per stream; the rest is dropped, and the kept text ends in the line
    // "[output cut here: {n} more bytes were not kept]". It also bounds a line run_supervised
    // hands on: the rest of a longer one is dropped, and the line ends in
    // " [line cut here: {n} more bytes were not kept]".
    std::size_t max_stream_bytes = std::size_t{32} << 20;
    // Whether kept text that was cut ends in the "[output cut here: …]" line. Without it, it
    // ends where it was cut (at a character boundary), for a caller that bounds a payload.
    bool mark_cuts = true;
};

// Called with one output line (its line ending removed) and whether it came from standard
// error. Runs on the thread that called run_supervised, in arrival order.
using LineHandler = std::function<void(std::string_view line, bool is_stderr)>;

// Answers whether the job the caller runs for has been cancelled. Called on the thread that
// called run_supervised (so a per-thread job binding can answer it), at least every 200 ms.
using CancelCheck = std::function<bool()>;

// Runs `command` to its end with `input` (when given) on its standard input and the null
// device otherwise. After `limit` the child and everything it started are killed and the
// error "{program} timed out after {whole seconds}s" (ErrorKind::Timeout) is returned.
// A start failure gives the operating system's error under "spawning {program}". Every way
// out ends the child's tree unless the child ended by itself.
Result<CommandOutput> run_with_timeout(const Command& command, std::optional<std::string> input,
                                       Seconds limit, const RunLimits& limits = {});

// Like run_with_timeout, and hands every output line to `on_line` as it arrives. Also gives
// up when `cancelled` answers true (the error "cancelled", ErrorKind::Cancelled) or when the
// child has written nothing for `silence_limit` ("{program} stopped responding (no output
// for {whole seconds}s)", ErrorKind::Timeout; it wins over the total limit). Lines are handed on
// as they are read, so a slow handler slows the child down instead of piling lines up.
Result<CommandOutput> run_supervised(const Command& command, std::optional<std::string> input,
                                     Seconds limit, std::optional<Seconds> silence_limit,
                                     const LineHandler& on_line, const CancelCheck& cancelled = {},
                                     const RunLimits& limits = {});

// Runs `command` on this process's own standard streams and terminal (an editor the user works
// in) and waits for it as long as the user takes; its exit code, or 128 + the signal that ended
// it. A start failure gives the operating system's error under "spawning {program}".
Result<int> run_attached(const Command& command);

// A child that runs beside the caller (a player the caller listens to) with standard input,
// output and error connected to the null device, in a process group of its own. Whatever way
// the handle goes, the child and everything it started are ended and the child is reaped.
class BackgroundChild {
public:
    BackgroundChild(BackgroundChild&& other) noexcept;
    BackgroundChild& operator=(BackgroundChild&& other) noexcept;
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    ~BackgroundChild();

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // Whether the child has ended, asked without waiting; a look that fails counts as ended.
    bool ended();
    // Ends the child's tree (SIGTERM, then SIGKILL after the grace) and reaps the child.
    void end(const RunLimits& limits = {});
    // For a child that hands over to another program (a desktop opener that starts a browser and
    // ends): once the child has ended, reaps it without touching what it left running in its
    // group, and the handle is done. Whether the child had ended.
    bool collect();
    // Lets the child and its group run on after the handle goes (a program's own restart, just
    // before it ends itself): nothing is ended, and the child is not reaped by this handle.
    void release();

private:
    friend Result<BackgroundChild> start_background(const Command& command);
    explicit BackgroundChild(int pid) : pid_(pid) {}
    int pid_ = -1;
    bool reaped_ = false;
};

// Starts `command` as a BackgroundChild. A start failure gives the operating system's error
// under "spawning {program}".
Result<BackgroundChild> start_background(const Command& command);

// Starts `command` in a session of its own with its standard streams on the null device, and
// does not wait for it: it outlives this process (a program started again, a file manager).
// Once it has ended it is reaped at the next detached start. A program that cannot be started
// gives the operating system's error under "spawning {program}".
Status start_detached(const Command& command);

// The file of the running program (/proc/self/exe resolved), or the system's error.
Result<std::filesystem::path> own_program_file();

// A command that runs this program again with `args`: through /proc/self/exe, which still names
// the running file after an update replaced it, with the file's path as its own name.
Result<Command> own_program_command(std::vector<std::string> args);

// Text from bytes written by a console program: UTF-8 as it is, every ill-formed sequence
// replaced by U+FFFD (console programs here write UTF-8).
std::string decode_output(std::string_view bytes);

// Refuses arguments that the command interpreter would read again when `program` is a batch
// file (a name ending in ".cmd" or ".bat", any case): any argument holding one of
// % ! " & | < > ^ or a carriage return or line feed. Such text belongs on standard input.
// Both runners apply it before starting anything.
Status check_batch_arguments(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace sorvik::winsys
