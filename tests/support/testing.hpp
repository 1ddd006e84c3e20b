// Small helpers shared by the tests: a scratch folder, an environment override that undoes
// itself, waiting for a condition, running a program as a child with its output captured, and a
// program started beside the test. Independent of the code under test, so the process runner can
// be tested with it.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace sorvik::testing {

// A fresh folder under the system temp folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it when destroyed.
class EnvGuard {
public:
    EnvGuard(std::string name, std::optional<std::string> value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// While it lives, files of this process cannot grow past `max_bytes`: a write beyond fails the way
// it does on a full disk (SIGXFSZ is ignored meanwhile, so the write returns an error instead).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long max_bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    unsigned long old_cur_ = 0;
    unsigned long old_max_ = 0;
    void (*old_handler_)(int) = nullptr;
    bool active_ = false;
};

struct ProgramRun {
    int exit_code = -1;   // exit status, or 128 + signal number when killed by a signal
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] is a path) with the environment changed by `env` (a value of nullopt
// removes the variable), standard input from /dev/null or from `input`, and waits for it.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env = {},
                       const std::optional<std::string>& input = std::nullopt,
                       const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Whether the tests must find every tool they use (SORVIK_REQUIRE_TEST_TOOLS=1, set by
// scripts/test.sh, which installs them all first).
bool tools_required();

// Skips a test that needs a tool this machine lacks (`what` says which); where the tools are
// required, the test fails instead, so that a missing package cannot pass unseen.
#define SORVIK_SKIP_WITHOUT_TOOL(what)                                                              \
    do {                                                                                            \
        if (::sorvik::testing::tools_required())                                                    \
            GTEST_FAIL() << what << " (scripts/setup.sh --tests installs it)";                      \
        else                                                                                        \
            GTEST_SKIP() << what;                                                                   \
    } while (false)

// Whether this program (and the build's `sorvik` with it) is built with AddressSanitizer. Its
// shadow memory is reserved, not used, on a real processor; under qemu's user-mode emulation it
// is memory, and an emulated run takes all the machine has.
constexpr bool built_with_address_sanitizer() {
#ifdef __SANITIZE_ADDRESS__
    return true;
#else
    return false;
#endif
}

// Whether this machine can open a pseudo-terminal (a container or root without /dev/pts cannot):
// the tests of terminal output skip without one.
bool pseudo_terminals_available();

// Which standard stream of a program goes to the terminal; the other goes to a pipe.
enum class OnTerminal { Output, Error };

// Runs `argv` like run_program, with its standard output (or, when asked, its standard error) on
// a terminal (a pseudo-terminal in raw mode, so line feeds arrive unchanged) and the other stream
// on a pipe.
ProgramRun run_program_on_terminal(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::optional<std::string>>& env = {},
                                   OnTerminal on_terminal = OnTerminal::Output);

// This process's environment changed by `env` (a value of nullopt removes the variable), as
// "NAME=value" strings for a child.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env);

// Starts `argv` (argv[0] a path) with the environment `env` ("NAME=value" entries), standard
// input from the null device, standard output on `out_fd` and standard error on `err_fd` (-1: the
// null device), and every other descriptor but `keep_fd` closed. The child gets `death_signal`
// when the thread that started it ends, so a test killed at its time limit leaves no servers,
// services or windows behind. -1 when it cannot be started.
pid_t spawn_tied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd, int err_fd,
                 int keep_fd = -1, int death_signal = SIGTERM);
// Ends `pid`: SIGTERM, then SIGKILL when it is still there after two seconds; reaped.
void end_process(pid_t pid);

// Where a started program's standard output and error go: the null device, or appended to a
// file (both may name one file).
struct ChildStreams {
    std::filesystem::path out = "/dev/null";
    std::filesystem::path err = "/dev/null";
};

// A program started beside the test (a service, a recorder, a traced run, a desktop) with the
// environment changed by `env` (a value of nullopt removes the variable). Ended and reaped if the
// test leaves it running, so a failing test leaves no process behind.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {},
          const ChildStreams& streams = {});
    // Output and error together in `output`.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
          const std::filesystem::path& output)
        : Child(argv, env, ChildStreams{output, output}) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end: the exit code (128 + the signal when killed), or nothing after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    void signal(int number);
    // Sends `number`, then waits as `wait` does; -1 when it did not end.
    int stop(int number = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Hands the process to the caller, who reaps it (to read its raw wait status).
    pid_t release() { return std::exchange(pid_, -1); }
    // What it wrote to its standard output file so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    ChildStreams streams_;
};

// The exit code a wait status stands for: the code, or 128 + the signal that ended the program.
int exit_code_of(int wait_status);

// The path of the built `sorvik` program (each test program is compiled with it).
inline std::string sorvik_exe() {
#ifdef SORVIK_EXE
    return SORVIK_EXE;
#else
    return "sorvik";
#endif
}

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Waits up to `limit` for `done` to hold, looking every few milliseconds; whether it holds. For
// what another thread or process does at its own pace; the limit only matters when it never
// happens.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A test program stands in for `sorvik` when the code under test starts "this program" again
// with a hidden subcommand (the PDF reader's helper): a test file registers the subcommand with
// what answers it, and the tests' main runs that instead of the tests when the program is started
// with the subcommand's name as its first argument. Any other first argument starting with "__"
// ends the program at once with 127, so a test program started that way never runs its tests
// again. Call at static initialization: `const bool kServed = serve_subcommand(...)`.
using Subcommand = std::function<int(const std::vector<std::string>& args)>;
bool serve_subcommand(std::string name, Subcommand run);

}  // namespace sorvik::testing
