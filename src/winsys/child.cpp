// Child processes: started through posix_spawn in a process group of their own (so the whole
// tree can be ended), output read by one helper thread per stream, every wait bounded.
#include "winsys/process.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace sorvik::winsys {
namespace {

using base::display;
using base::Fd;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the output readers may still run after the child has ended. A grandchild that
// keeps the pipes open (a launcher's helper left running) is ended after this.
constexpr auto kReaderGrace = 1000ms;
// How often a helper thread looks at its stop flag while its stream is quiet.
constexpr int kHelperPollMs = 50;
// What a stopped reader still takes from its pipe before it gives up on it.
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr auto kTermGrace = 250ms;
constexpr auto kKillWait = 1000ms;

struct Spawned {
    pid_t pid = -1;
    Fd input;   // write end of the child's standard input, when input bytes are given
    Fd output;  // read end of its standard output
    Fd error;   // read end of its standard error
};

std::uint64_t whole_seconds(Seconds limit) {
    double s = limit.count();
    if (!(s > 0)) return 0;
    if (s >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(s);
}

ErrorChain timed_out(const Command& command, Seconds limit) {
    return ErrorChain::msg(fmt::format("{} timed out after {}s", display(command.program), whole_seconds(limit)),
                           ErrorKind::Timeout);
}

ErrorChain went_silent(const Command& command, Seconds limit) {
    return ErrorChain::msg(fmt::format("{} stopped responding (no output for {}s)", display(command.program),
                                       whole_seconds(limit)),
                           ErrorKind::Timeout);
}

std::vector<std::string> child_environment(const Command& command) {
    std::vector<std::string> out;
    if (!command.clear_env) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view kv = *e;
            auto name = kv.substr(0, kv.find('='));
            if (!command.env.contains(std::string(name))) out.emplace_back(kv);
        }
    }
    for (const auto& [name, value] : command.env)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// A bare program name is looked up in the child's own search path, skipping empty and
// relative entries so that nothing is started from the working folder by accident.
std::optional<fs::path> resolve_program(const Command& command, const std::vector<std::string>& env) {
    const std::string& text = command.program.native();
    if (text.find('/') != std::string::npos) return command.program;
    std::string search = "/bin:/usr/bin";  // what exec uses when there is no PATH at all
    for (const auto& kv : env)
        if (kv.starts_with("PATH=")) search = kv.substr(5);
    std::string_view rest = search;
    while (true) {
        auto cut = rest.find(':');
        std::string_view folder = rest.substr(0, cut);
        if (!folder.empty() && folder.front() == '/') {
            fs::path candidate = fs::path(std::string(folder)) / command.program;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return std::nullopt;
}

ErrorChain spawn_failure(const Command& command, int err) {
    return ErrorChain::os_errno(err).context(fmt::format("spawning {}", display(command.program)));
}

// The program file to start for `command`, found in the child's search path; the arguments
// are checked against both the name given and the file found.
Result<fs::path> program_to_start(const Command& command, const std::vector<std::string>& env) {
    SORVIK_TRY_VOID(check_batch_arguments(command.program, command.args));
    auto resolved = resolve_program(command, env);
    if (!resolved) return fail(spawn_failure(command, ENOENT));
    SORVIK_TRY_VOID(check_batch_arguments(*resolved, command.args));
    return *resolved;
}

// The argv and envp arrays posix_spawn takes: the program name and arguments, then `env`,
// each ending in a null pointer. They point into the strings held here, so an instance is
// made in place and never copied or moved.
class SpawnArrays {
public:
    SpawnArrays(const Command& command, std::vector<std::string> env) : env_(std::move(env)) {
        argv_text_.push_back(command.program.native());
        argv_text_.insert(argv_text_.end(), command.args.begin(), command.args.end());
        for (auto& s : argv_text_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
        for (auto& s : env_) envp_.push_back(s.data());
        envp_.push_back(nullptr);
    }
    SpawnArrays(const SpawnArrays&) = delete;
    SpawnArrays& operator=(const SpawnArrays&) = delete;
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> argv_text_;
    std::vector<std::string> env_;
    std::vector<char*> argv_, envp_;
};

Result<Spawned> spawn(const Command& command, bool with_input) {
    auto os_failure = [&](int err) { return fail(spawn_failure(command, err)); };

    std::vector<std::string> env = child_environment(command);
    const fs::path resolved = SORVIK_TRY(program_to_start(command, env));

    int in_fds[2] = {-1, -1}, out_fds[2] = {-1, -1}, err_fds[2] = {-1, -1};
    if (with_input) {
        if (::pipe2(in_fds, O_CLOEXEC) != 0) return os_failure(errno);
    } else {
        in_fds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in_fds[0] < 0) return os_failure(errno);
    }
    Fd child_in(in_fds[0]), parent_in(in_fds[1]);
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return os_failure(errno);
    Fd parent_out(out_fds[0]), child_out(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return os_failure(errno);
    Fd parent_err(err_fds[0]), child_err(err_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, child_err.get(), 2);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own lets the whole tree be signalled; signals start at their defaults
    // and unblocked whatever this process did with them.
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    SpawnArrays arrays(command, std::move(env));
    pid_t pid = -1;
    int err = ::posix_spawn(&pid, resolved.c_str(), &actions, &attr, arrays.argv(), arrays.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return os_failure(err);

    Spawned out;
    out.pid = pid;
    out.input = std::move(parent_in);
    out.output = std::move(parent_out);
    out.error = std::move(parent_err);
    for (const Fd* fd : {&out.input, &out.output, &out.error})
        if (fd->get() >= 0) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    return out;
}

}  // namespace

Result<int> run_attached(const Command& command) {
    auto os_failure = [&](int err) { return fail(spawn_failure(command, err)); };
    std::vector<std::string> env = child_environment(command);
    const fs::path resolved = SORVIK_TRY(program_to_start(command, env));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
    SpawnArrays arrays(command, std::move(env));
    pid_t pid = -1;
    // The same process group as ours, so the terminal's keys and signals reach the program.
    int err = ::posix_spawn(&pid, resolved.c_str(), &actions, nullptr, arrays.argv(), arrays.envp());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return os_failure(err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return os_failure(errno);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

namespace {

// Ends the child's tree and reaps the child; every wait is bounded.
void end_child_tree(std::uint32_t pid) {
    if (pid <= 1) return;
    kill_process_tree(pid, pid, kTermGrace, kKillWait);
    auto deadline = Clock::now() + kKillWait;
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == static_cast<pid_t>(pid) || (r < 0 && errno != EINTR)) return;
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(10ms);
    }
}

// Ends the child's tree unless the run reaped it.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        if (!done_) end_child_tree(static_cast<std::uint32_t>(pid_));
    }
    // Ends the tree now (the runner gives up).
    void kill() {
        if (!done_) end_child_tree(static_cast<std::uint32_t>(pid_));
        done_ = true;
    }
    // Reaps a child known to have ended; its exit status.
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        done_ = true;
        return status;
    }
    // The child has gone and can't be waited on (someone else reaped it).
    void forget() { done_ = true; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    bool done_ = false;
};

// The helper threads of one run, stopped and joined on every way out.
class Helpers {
public:
    Helpers() = default;
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;
    ~Helpers() { stop_and_join(); }
    template <class F>
    void start(F&& body) {
        threads_.emplace_back(std::forward<F>(body));
    }
    const std::atomic<bool>& stop_flag() const { return stop_; }
    void stop_and_join() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Writes all of `bytes` to the child's input, then closes it. A failure (the child closed its
// input) only ends the writing.
void write_input(Fd fd, std::string bytes, const std::atomic<bool>& stop) {
    // A write to a pipe whose reader is gone raises SIGPIPE in the writing thread; blocked
    // here, it becomes EPIPE and is discarded with the thread.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t written = 0;
    while (written < bytes.size() && !stop) {
        pollfd p{fd.get(), POLLOUT, 0};
        int r = ::poll(&p, 1, kHelperPollMs);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
}

// Reads `fd` to its end, handing each chunk to `on_bytes`. When `stop` is set it takes what
// is already in the pipe and ends.
template <class F>
void read_stream(Fd fd, const std::atomic<bool>& stop, F&& on_bytes) {
    char buffer[8192];
    auto drain = [&] {
        std::size_t taken = 0;
        while (taken < kDrainLimit) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                on_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
                taken += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    };
    while (true) {
        if (stop) {
            drain();
            return;
        }
        pollfd p{fd.get(), POLLIN, 0};
        int r = ::poll(&p, 1, kHelperPollMs);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) on_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
        else if (n == 0) return;
        else if (errno != EAGAIN && errno != EINTR) return;
    }
}

enum class ChildState { Running, Ended, Failed };

// Whether the child has ended, without reaping it: the id stays reserved until the run has
// dealt with the rest of the process group.
ChildState poll_child(pid_t pid, int& error) {
    siginfo_t info{};
    while (true) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == 0 ? ChildState::Running : ChildState::Ended;
        if (errno == EINTR) continue;
        error = errno;
        return ChildState::Failed;
    }
}

// Whether the child has ended. When it cannot be looked at (someone else reaped it), the rest
// of its group is ended and the failure becomes the run's error.
Result<bool> child_ended(ChildGuard& guard) {
    int error = 0;
    const ChildState state = poll_child(guard.pid(), error);
    if (state == ChildState::Failed) {
        kill_process_tree(static_cast<std::uint32_t>(guard.pid()), 0, kTermGrace, kKillWait);
        guard.forget();
        return fail(ErrorChain::os_errno(error));
    }
    return state == ChildState::Ended;
}

bool exited_with_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Waits until `done()` or `grace` has passed; then, when the readers are still held open by
// processes the child left behind, ends the child's process group so its pipes close.
template <class Done>
void settle_readers(pid_t pid, Done&& done) {
    auto deadline = Clock::now() + kReaderGrace;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!done()) kill_process_tree(static_cast<std::uint32_t>(pid), 0, kTermGrace, kKillWait);
}

ErrorChain helper_thread_failure(const Command& command, const std::system_error& e) {
    return ErrorChain::os(e.code()).context(fmt::format("starting a helper thread for {}", display(command.program)));
}

struct Line {
    std::string text;
    bool is_stderr = false;
};

// The unbounded channel from the line readers to the calling thread.
class LineChannel {
public:
    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void send(Line line) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(line));
        ready_.notify_one();
    }
    void close_sender() {
        std::lock_guard lock(mutex_);
        --senders_;
        ready_.notify_one();
    }
    std::optional<Line> receive(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !queue_.empty(); });
        if (queue_.empty()) return std::nullopt;
        Line line = std::move(queue_.front());
        queue_.pop_front();
        return line;
    }
    std::optional<Line> try_receive() { return receive(0ms); }
    bool has_senders() {
        std::lock_guard lock(mutex_);
        return senders_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Line> queue_;
    int senders_ = 0;
};

void read_lines(Fd fd, bool is_stderr, LineChannel& channel, const std::atomic<bool>& stop) {
    std::string pending;
    read_stream(std::move(fd), stop, [&](std::string_view bytes) {
        pending.append(bytes);
        std::size_t start = 0;
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
            channel.send({decode_output(std::string_view(pending).substr(start, nl + 1 - start)), is_stderr});
            start = nl + 1;
        }
        pending.erase(0, start);
    });
    if (!pending.empty()) channel.send({decode_output(pending), is_stderr});
    channel.close_sender();
}

}  // namespace

std::string decode_output(std::string_view bytes) {
    if (base::is_valid_utf8(bytes)) return std::string(bytes);
    return base::utf8_lossy(bytes);
}

Status check_batch_arguments(const fs::path& program, const std::vector<std::string>& args) {
    std::string name = program.filename().native();
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.ends_with(".cmd") && !name.ends_with(".bat")) return {};
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The command interpreter expands variables (% !), splits commands (& |), redirects
        // (< >), escapes (^) and re-quotes (") inside arguments, and a line break ends the
        // command line: none of that can be quoted away reliably.
        if (args[i].find_first_of("%!\"&|<>^\r\n") != std::string::npos)
            return fail(ErrorChain::msg(fmt::format(
                            "argument {} holds a character the command interpreter would read as a command "
                            "(% ! \" & | < > ^ or a line break); such text must go on standard input",
                            i + 1))
                            .context(fmt::format("spawning {}", display(program))));
    }
    return {};
}

Result<CommandOutput> run_with_timeout(const Command& command, std::optional<std::string> input, Seconds limit) {
    Spawned child = SORVIK_TRY(spawn(command, input.has_value()));
    ChildGuard guard(child.pid);
    std::string out_bytes, err_bytes;
    std::atomic<int> open_readers{2};
    Helpers helpers;
    try {
        const auto& stop = helpers.stop_flag();
        if (input) helpers.start([fd = std::move(child.input), bytes = std::move(*input), &stop]() mutable {
            write_input(std::move(fd), std::move(bytes), stop);
        });
        helpers.start([fd = std::move(child.output), &out_bytes, &open_readers, &stop]() mutable {
            read_stream(std::move(fd), stop, [&](std::string_view b) { out_bytes.append(b); });
            --open_readers;
        });
        helpers.start([fd = std::move(child.error), &err_bytes, &open_readers, &stop]() mutable {
            read_stream(std::move(fd), stop, [&](std::string_view b) { err_bytes.append(b); });
            --open_readers;
        });
    } catch (const std::system_error& e) {
        guard.kill();
        return fail(helper_thread_failure(command, e));
    }

    auto start = Clock::now();
    while (true) {
        if (SORVIK_TRY(child_ended(guard))) break;
        if (Seconds(Clock::now() - start) > limit) {
            guard.kill();
            return fail(timed_out(command, limit));
        }
        std::this_thread::sleep_for(100ms);
    }

    settle_readers(child.pid, [&] { return open_readers.load() == 0; });
    helpers.stop_and_join();
    int status = guard.reap();
    CommandOutput result;
    result.success = exited_with_zero(status);
    result.stdout = decode_output(out_bytes);
    result.stderr = decode_output(err_bytes);
    return result;
}

Result<CommandOutput> run_supervised(const Command& command, std::optional<std::string> input, Seconds limit,
                                     std::optional<Seconds> silence_limit, const LineHandler& on_line,
                                     const CancelCheck& cancelled) {
    Spawned child = SORVIK_TRY(spawn(command, input.has_value()));
    ChildGuard guard(child.pid);
    LineChannel channel;
    Helpers helpers;
    try {
        const auto& stop = helpers.stop_flag();
        if (input) helpers.start([fd = std::move(child.input), bytes = std::move(*input), &stop]() mutable {
            write_input(std::move(fd), std::move(bytes), stop);
        });
        channel.add_sender();
        helpers.start([fd = std::move(child.output), &channel, &stop]() mutable {
            read_lines(std::move(fd), false, channel, stop);
        });
        channel.add_sender();
        helpers.start([fd = std::move(child.error), &channel, &stop]() mutable {
            read_lines(std::move(fd), true, channel, stop);
        });
    } catch (const std::system_error& e) {
        guard.kill();
        return fail(helper_thread_failure(command, e));
    }

    CommandOutput result;
    auto deliver = [&](const Line& line) {
        std::string_view shown = line.text;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
        if (on_line) on_line(shown, line.is_stderr);
        (line.is_stderr ? result.stderr : result.stdout).append(line.text);
    };

    auto start = Clock::now();
    auto last_output = start;
    auto last_child_check = start;
    while (true) {
        auto line = channel.receive(200ms);
        auto now = Clock::now();
        if (line) {
            last_output = now;
            deliver(*line);
        }
        // The child is also looked at while output keeps coming and after its streams have
        // closed, so every limit keeps holding until it has really ended.
        if (!line || now - last_child_check >= 200ms) {
            last_child_check = now;
            if (SORVIK_TRY(child_ended(guard))) break;
        }
        if (cancelled && cancelled()) {
            guard.kill();
            return fail(ErrorChain::msg("cancelled", ErrorKind::Cancelled));
        }
        bool silent = silence_limit && Seconds(now - last_output) > *silence_limit;
        bool overdue = Seconds(now - start) > limit;
        if (silent || overdue) {
            guard.kill();
            return fail(silent ? went_silent(command, *silence_limit) : timed_out(command, limit));
        }
    }

    settle_readers(child.pid, [&] { return !channel.has_senders(); });
    helpers.stop_and_join();
    while (auto line = channel.try_receive()) deliver(*line);
    result.success = exited_with_zero(guard.reap());
    return result;
}

}  // namespace sorvik::winsys
