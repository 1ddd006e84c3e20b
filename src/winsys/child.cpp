// Child processes: started through posix_spawn with nothing of this process but the standard
// streams they are given, mostly in a process group of their own (so the whole tree can be
// ended), and watched from the calling thread, which waits in one poll for the child's end
// (through a pidfd), for its output and for room in its input. Every wait is bounded.
#include "winsys/process.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/fd.hpp"
#include "base/utf8.hpp"
#include "winsys/detail/pidfd.hpp"

extern char** environ;

namespace sorvik::winsys {
namespace {

using base::display;
using base::Fd;
using detail::open_pidfd;
using detail::poll_timeout;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often run_supervised asks whether its job was cancelled.
constexpr auto kCancelInterval = 200ms;
// What one read takes from a pipe.
constexpr std::size_t kReadChunk = 8192;
// What is still taken from a pipe that a left-behind process held open, once that process was
// ended: whatever it wrote before, but not an endless stream from one that could not be ended.
constexpr std::size_t kDrainLimit = 1 << 20;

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
    for (const auto& folder : absolute_search_folders(search)) {
        fs::path candidate = folder / command.program;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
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
        argv_text_.push_back(command.arg0.value_or(command.program.native()));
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

// Where a child's standard stream goes.
enum class StreamTo {
    Pipe,     // a pipe whose other end the caller keeps
    Null,     // the null device
    Inherit,  // this process's own stream (its terminal)
};

// Which process group a child starts in.
enum class Grouping {
    OwnGroup,      // a group of its own, so its whole tree can be signalled
    CallersGroup,  // this process's group: the terminal's keys and signals reach it
    NewSession,    // a session of its own: no terminal, nothing of this process's job control
};

struct SpawnPlan {
    StreamTo input = StreamTo::Null;
    StreamTo output = StreamTo::Pipe;  // standard output and error alike
    Grouping grouping = Grouping::OwnGroup;
};

// The pipe or null-device descriptors of one standard stream: the child's end, and the caller's
// end for a pipe. Inherit gives neither.
Status stream_ends(StreamTo to, bool child_reads, Fd& child_end, Fd& parent_end) {
    if (to == StreamTo::Inherit) return {};
    if (to == StreamTo::Null) {
        child_end = Fd(::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (child_end.get() < 0) return fail(ErrorChain::os_errno(errno));
        return {};
    }
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(ErrorChain::os_errno(errno));
    child_end = Fd(child_reads ? fds[0] : fds[1]);
    parent_end = Fd(child_reads ? fds[1] : fds[0]);
    return {};
}

// The one way this program starts another: posix_spawn (no fork of a process whose other
// threads may hold locks), the standard streams as planned and every other descriptor closed
// (a lock file or a socket of this process never lives on in the child), signals unblocked and
// at their defaults whatever this process did with them.
Result<Spawned> spawn(const Command& command, const SpawnPlan& plan) {
    auto os_failure = [&](ErrorChain e) { return fail(std::move(e).context(fmt::format("spawning {}", display(command.program)))); };

    std::vector<std::string> env = child_environment(command);
    const fs::path resolved = SORVIK_TRY(program_to_start(command, env));

    Fd child_in, parent_in, child_out, parent_out, child_err, parent_err;
    if (auto made = stream_ends(plan.input, true, child_in, parent_in); !made) return os_failure(std::move(made.error()));
    if (auto made = stream_ends(plan.output, false, child_out, parent_out); !made) return os_failure(std::move(made.error()));
    if (auto made = stream_ends(plan.output, false, child_err, parent_err); !made) return os_failure(std::move(made.error()));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const Fd* ends[3] = {&child_in, &child_out, &child_err};
    for (int target = 0; target < 3; ++target)
        if (ends[target]->get() >= 0) posix_spawn_file_actions_adddup2(&actions, ends[target]->get(), target);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (plan.grouping == Grouping::OwnGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (plan.grouping == Grouping::NewSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attr, flags);

    SpawnArrays arrays(command, std::move(env));
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec here, not as an exit status of the child.
    int err = ::posix_spawn(&pid, resolved.c_str(), &actions, &attr, arrays.argv(), arrays.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return os_failure(ErrorChain::os_errno(err));

    Spawned out;
    out.pid = pid;
    out.input = std::move(parent_in);
    out.output = std::move(parent_out);
    out.error = std::move(parent_err);
    for (const Fd* fd : {&out.input, &out.output, &out.error})
        if (fd->get() >= 0) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    return out;
}

// Detached children are not waited for by whoever started them. The ended ones are reaped at the
// next detached start, so none stays a zombie for long; those still running when this process
// ends pass to init.
class DetachedChildren {
public:
    void add(pid_t pid) {
        std::lock_guard lock(mutex_);
        reap_ended_locked();
        pids_.push_back(pid);
    }

private:
    void reap_ended_locked() {
        std::erase_if(pids_, [](pid_t pid) {
            int status = 0;
            pid_t got = 0;
            while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            return got != 0;  // reaped now, or no longer ours to reap
        });
    }

    std::mutex mutex_;
    std::vector<pid_t> pids_;
};

DetachedChildren& detached_children() {
    static DetachedChildren children;
    return children;
}

}  // namespace

Result<int> run_attached(const Command& command) {
    Spawned child = SORVIK_TRY(spawn(command, {StreamTo::Inherit, StreamTo::Inherit, Grouping::CallersGroup}));
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(spawn_failure(command, errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

Status start_detached(const Command& command) {
    Spawned child = SORVIK_TRY(spawn(command, {StreamTo::Null, StreamTo::Null, Grouping::NewSession}));
    detached_children().add(child.pid);
    return {};
}

namespace {

// Ends process group `group` and the descendants of `leader` within the runner's grace times.
void end_processes(std::uint32_t group, std::uint32_t leader, const RunLimits& limits) {
    // What could not be signalled is gone or not ours to end; the run goes on either way.
    (void)kill_process_tree(group, leader, limits.term_grace, limits.kill_wait);
}

// ---- Bounded output ----------------------------------------------------------------------

// `text` without a trailing UTF-8 sequence that a cut left incomplete; the bytes taken off.
std::size_t drop_cut_sequence(std::string& text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return 0;
    --lead;
    const base::Utf8Char c = base::decode_utf8(text, lead);
    if (c.valid || lead + c.length < text.size()) return 0;
    const std::size_t dropped = text.size() - lead;
    text.resize(lead);
    return dropped;
}

std::string stream_cut_note(const std::string& kept, std::size_t dropped) {
    return fmt::format("{}[output cut here: {} more bytes were not kept]\n",
                       kept.empty() || kept.back() == '\n' ? "" : "\n", dropped);
}

// The raw bytes of one stream, up to the bound.
class KeptBytes {
public:
    KeptBytes(std::size_t limit, bool mark_cuts) : limit_(limit), mark_cuts_(mark_cuts) {}
    void add(std::string_view bytes) {
        const std::size_t take = std::min(bytes.size(), limit_ - bytes_.size());
        bytes_.append(bytes.substr(0, take));
        dropped_ += bytes.size() - take;
    }
    // The kept bytes decoded, with the note where they were cut.
    std::string text() && {
        if (dropped_ == 0) return decode_output(bytes_);
        dropped_ += drop_cut_sequence(bytes_);
        std::string out = decode_output(bytes_);
        return mark_cuts_ ? out + stream_cut_note(out, dropped_) : out;
    }

private:
    std::size_t limit_;
    bool mark_cuts_;
    std::string bytes_;
    std::size_t dropped_ = 0;
};

// The decoded lines of one stream, whole lines up to the bound.
class KeptLines {
public:
    KeptLines(std::size_t limit, bool mark_cuts) : limit_(limit), mark_cuts_(mark_cuts) {}
    void add(std::string_view line) {
        if (dropped_ == 0 && line.size() <= limit_ - text_.size()) text_.append(line);
        else dropped_ += line.size();
    }
    std::string text() && {
        if (dropped_ != 0 && mark_cuts_) text_ += stream_cut_note(text_, dropped_);
        return std::move(text_);
    }

private:
    std::size_t limit_;
    bool mark_cuts_;
    std::string text_;
    std::size_t dropped_ = 0;
};

// Cuts a stream into lines: each runs up to and including the next line feed (a carriage
// return stays part of it; the last line may lack the line feed) and is decoded by itself.
// A line longer than the bound keeps its start and says how much was dropped.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        while (!bytes.empty()) {
            auto nl = bytes.find('\n');
            take(bytes.substr(0, nl));
            if (nl == std::string_view::npos) return;
            emit(finish_line("\n"));
            bytes.remove_prefix(nl + 1);
        }
    }
    template <class Emit>
    void finish(Emit&& emit) {
        if (!pending_.empty() || dropped_ != 0) emit(finish_line(""));
    }

private:
    void take(std::string_view part) {
        const std::size_t room = dropped_ == 0 ? max_line_ - pending_.size() : 0;
        const std::size_t take = std::min(part.size(), room);
        pending_.append(part.substr(0, take));
        dropped_ += part.size() - take;
    }
    std::string finish_line(std::string_view ending) {
        std::string line;
        if (dropped_ == 0) {
            pending_.append(ending);
            line = decode_output(pending_);
        } else {
            dropped_ += drop_cut_sequence(pending_);
            line = fmt::format("{} [line cut here: {} more bytes were not kept]{}", decode_output(pending_), dropped_,
                               ending);
        }
        pending_.clear();
        dropped_ = 0;
        return line;
    }

    std::size_t max_line_;
    std::string pending_;
    std::size_t dropped_ = 0;
};

// ---- One run -----------------------------------------------------------------------------

// Blocks SIGPIPE on the calling thread while it writes to a child's input: a write to a pipe
// whose reader is gone then fails with EPIPE instead of ending the process. A SIGPIPE that
// such a write left pending is taken away again before the old mask returns.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;
    ~PipeSignalBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            (void)sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipe_{}, previous_{};
    bool was_pending_ = false;
};

bool exited_with_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// One started child and its pipes, watched from the calling thread. Ends the child's tree on
// every way out unless the run reaped the child.
class ChildRun {
public:
    ChildRun(Spawned child, Fd pidfd, std::optional<std::string> input, const RunLimits& limits)
        : pid_(child.pid), pidfd_(std::move(pidfd)), limits_(limits) {
        streams_[0].fd = std::move(child.output);
        streams_[1].fd = std::move(child.error);
        if (input && !input->empty()) {
            input_fd_ = std::move(child.input);
            input_ = std::move(*input);
        }
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ~ChildRun() {
        if (!reaped_) give_up();
    }

    bool child_ended() const { return ended_; }

    // Waits until something happens or `wake_at` passes, and deals with it: writes input,
    // hands output to `on_bytes(is_stderr, bytes)`, `on_closed(is_stderr)` at a stream's end,
    // notes the child's end. False once the run is over: the child ended and its streams are
    // closed (at the latest the output grace after its end).
    template <class OnBytes, class OnClosed>
    Result<bool> step(Clock::time_point wake_at, OnBytes&& on_bytes, OnClosed&& on_closed) {
        if (ended_) wake_at = std::min(wake_at, grace_end_);
        enum Source { Child, Input, Output, Error };
        pollfd polled[4];
        Source sources[4];
        nfds_t n = 0;
        if (!ended_) {
            polled[n] = {pidfd_.get(), POLLIN, 0};
            sources[n++] = Child;
        }
        if (input_fd_.get() >= 0) {
            polled[n] = {input_fd_.get(), POLLOUT, 0};
            sources[n++] = Input;
        }
        for (int s = 0; s < 2; ++s)
            if (streams_[s].fd.get() >= 0) {
                polled[n] = {streams_[s].fd.get(), POLLIN, 0};
                sources[n++] = s == 0 ? Output : Error;
            }
        if (::poll(polled, n, poll_timeout(Clock::now(), wake_at)) < 0) {
            if (errno != EINTR) return fail(ErrorChain::os_errno(errno));
            return true;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (polled[i].revents == 0) continue;
            switch (sources[i]) {
                case Child: SORVIK_TRY_VOID(note_end()); break;
                case Input: write_input(); break;
                case Output:
                case Error: read_stream(sources[i] == Error, on_bytes, on_closed); break;
            }
        }
        if (ended_ && open_streams() && Clock::now() >= grace_end_) {
            // Processes the child left behind hold the pipes: end them, take what they wrote.
            end_processes(static_cast<std::uint32_t>(pid_), 0, limits_);
            for (int s = 0; s < 2; ++s) {
                std::size_t taken = 0;
                while (taken < kDrainLimit) {
                    const std::size_t n = read_stream(s == 1, on_bytes, on_closed);
                    if (n == 0) break;
                    taken += n;
                }
                if (streams_[s].fd.get() >= 0) close_stream(s == 1, on_closed);
            }
        }
        return !(ended_ && !open_streams());
    }

    // The exit status of the child, which has ended.
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

    // Ends the child's whole tree and reaps the child.
    void give_up() {
        if (reaped_) return;
        reaped_ = true;
        end_processes(static_cast<std::uint32_t>(pid_), static_cast<std::uint32_t>(pid_), limits_);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }

private:
    struct Stream {
        Fd fd;
    };

    bool open_streams() const { return streams_[0].fd.get() >= 0 || streams_[1].fd.get() >= 0; }

    // The pidfd is readable: the child has ended. It is not reaped yet, so that its id (which
    // is also its group's) stays reserved while the group is dealt with.
    Status note_end() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            // Someone else reaped the child: the rest of its group is ended, the failure is the run's.
            const int error = errno;
            end_processes(static_cast<std::uint32_t>(pid_), 0, limits_);
            reaped_ = true;
            return fail(ErrorChain::os_errno(error));
        }
        if (info.si_pid == 0) return {};
        ended_ = true;
        grace_end_ = Clock::now() + limits_.output_grace;
        input_fd_ = Fd();  // nobody reads it any more
        return {};
    }

    // Writes what the pipe takes of the input; closes it when all is written or the child
    // closed its end (a failure only ends the writing).
    void write_input() {
        PipeSignalBlock block;
        while (written_ < input_.size()) {
            ssize_t n = ::write(input_fd_.get(), input_.data() + written_, input_.size() - written_);
            if (n > 0) {
                written_ += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno == EAGAIN) return;
                break;
            }
        }
        input_fd_ = Fd();
        input_.clear();
    }

    // One read from a stream, which closes it at its end or on a failure; the bytes taken (0
    // also when the stream is closed or has nothing for now).
    template <class OnBytes, class OnClosed>
    std::size_t read_stream(bool is_stderr, OnBytes& on_bytes, OnClosed& on_closed) {
        if (streams_[is_stderr].fd.get() < 0) return 0;
        char buffer[kReadChunk];
        ssize_t n = ::read(streams_[is_stderr].fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            on_bytes(is_stderr, std::string_view(buffer, static_cast<std::size_t>(n)));
            return static_cast<std::size_t>(n);
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) close_stream(is_stderr, on_closed);
        return 0;
    }

    template <class OnClosed>
    void close_stream(bool is_stderr, OnClosed& on_closed) {
        streams_[is_stderr].fd = Fd();
        on_closed(is_stderr);
    }

    pid_t pid_;
    Fd pidfd_;
    RunLimits limits_;
    Fd input_fd_;
    std::string input_;
    std::size_t written_ = 0;
    Stream streams_[2];
    bool ended_ = false;
    bool reaped_ = false;
    Clock::time_point grace_end_{};
};

// Starts the child and opens its pidfd. A child that cannot be watched is ended at once.
Result<std::pair<Spawned, Fd>> start(const Command& command, bool with_input, const RunLimits& limits) {
    Spawned child = SORVIK_TRY(spawn(command, {with_input ? StreamTo::Pipe : StreamTo::Null, StreamTo::Pipe}));
    Fd pidfd = open_pidfd(child.pid);
    if (pidfd.get() < 0) {
        const int error = errno;
        end_processes(static_cast<std::uint32_t>(child.pid), static_cast<std::uint32_t>(child.pid), limits);
        int status = 0;
        while (::waitpid(child.pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
        return fail(ErrorChain::os_errno(error));
    }
    return std::pair{std::move(child), std::move(pidfd)};
}

// The point `limit` after `from`; never for a limit too large to reach (or not a number), at
// once for one that is not positive.
Clock::time_point deadline_after(Clock::time_point from, Seconds limit) {
    if (std::isnan(limit.count()) || limit > Seconds(1e9)) return Clock::time_point::max();
    if (limit <= Seconds(0)) return from;
    return from + std::chrono::duration_cast<Clock::duration>(limit);
}

}  // namespace

std::string decode_output(std::string_view bytes) {
    if (base::is_valid_utf8(bytes)) return std::string(bytes);
    return base::utf8_lossy(bytes);
}

Status check_batch_arguments(const fs::path& program, const std::vector<std::string>& args) {
    const std::string name = base::ascii_lower(program.filename().native());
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

Result<CommandOutput> run_with_timeout(const Command& command, std::optional<std::string> input, Seconds limit,
                                       const RunLimits& limits) {
    auto [child, pidfd] = SORVIK_TRY(start(command, input.has_value(), limits));
    ChildRun run(std::move(child), std::move(pidfd), std::move(input), limits);
    KeptBytes kept[2]{KeptBytes(limits.max_stream_bytes, limits.mark_cuts),
                      KeptBytes(limits.max_stream_bytes, limits.mark_cuts)};
    auto on_bytes = [&](bool is_stderr, std::string_view bytes) { kept[is_stderr].add(bytes); };
    auto on_closed = [](bool) {};

    const auto deadline = deadline_after(Clock::now(), limit);
    while (SORVIK_TRY(run.step(run.child_ended() ? Clock::time_point::max() : deadline, on_bytes, on_closed))) {
        if (!run.child_ended() && Clock::now() >= deadline) {
            run.give_up();
            return fail(timed_out(command, limit));
        }
    }
    CommandOutput result;
    result.success = exited_with_zero(run.reap());
    result.stdout = std::move(kept[0]).text();
    result.stderr = std::move(kept[1]).text();
    return result;
}

Result<CommandOutput> run_supervised(const Command& command, std::optional<std::string> input, Seconds limit,
                                     std::optional<Seconds> silence_limit, const LineHandler& on_line,
                                     const CancelCheck& cancelled, const RunLimits& limits) {
    auto [child, pidfd] = SORVIK_TRY(start(command, input.has_value(), limits));
    ChildRun run(std::move(child), std::move(pidfd), std::move(input), limits);
    KeptLines kept[2]{KeptLines(limits.max_stream_bytes, limits.mark_cuts),
                      KeptLines(limits.max_stream_bytes, limits.mark_cuts)};
    LineSplitter splitters[2]{LineSplitter(limits.max_stream_bytes), LineSplitter(limits.max_stream_bytes)};

    const auto start_time = Clock::now();
    const auto deadline = deadline_after(start_time, limit);
    auto last_output = start_time;
    // Only the calling thread touches the buffers and calls the handler.
    auto deliver = [&](bool is_stderr) {
        return [&, is_stderr](const std::string& line) {
            last_output = Clock::now();
            std::string_view shown = line;
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
            if (on_line) on_line(shown, is_stderr);
            kept[is_stderr].add(line);
        };
    };
    auto on_bytes = [&](bool is_stderr, std::string_view bytes) { splitters[is_stderr].feed(bytes, deliver(is_stderr)); };
    auto on_closed = [&](bool is_stderr) { splitters[is_stderr].finish(deliver(is_stderr)); };

    while (true) {
        auto wake_at = Clock::time_point::max();
        if (!run.child_ended()) {
            wake_at = deadline;
            if (silence_limit) wake_at = std::min(wake_at, deadline_after(last_output, *silence_limit));
            if (cancelled) wake_at = std::min(wake_at, Clock::now() + kCancelInterval);
        }
        if (!SORVIK_TRY(run.step(wake_at, on_bytes, on_closed))) break;
        // Once the child has ended the run finishes within the output grace; the limits held
        // until then, also after the streams had closed.
        if (run.child_ended()) continue;
        if (cancelled && cancelled()) {
            run.give_up();
            return fail(ErrorChain::msg("cancelled", ErrorKind::Cancelled));
        }
        const auto now = Clock::now();
        const bool silent = silence_limit && now >= deadline_after(last_output, *silence_limit);
        if (silent || now >= deadline) {
            run.give_up();
            return fail(silent ? went_silent(command, *silence_limit) : timed_out(command, limit));
        }
    }
    CommandOutput result;
    result.success = exited_with_zero(run.reap());
    result.stdout = std::move(kept[0]).text();
    result.stderr = std::move(kept[1]).text();
    return result;
}

// ---- Children beside the caller -------------------------------------------------------------

Result<BackgroundChild> start_background(const Command& command) {
    Spawned child = SORVIK_TRY(spawn(command, {StreamTo::Null, StreamTo::Null, Grouping::OwnGroup}));
    return BackgroundChild(child.pid);
}

BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, false)) {}

BackgroundChild& BackgroundChild::operator=(BackgroundChild&& other) noexcept {
    if (this != &other) {
        end();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

BackgroundChild::~BackgroundChild() { end(); }

bool BackgroundChild::ended() {
    if (pid_ <= 0 || reaped_) return true;
    // Not reaped here: the ended child keeps its id (and so its group's) until end() reaps it,
    // so nothing else can have taken them when end() signals the group.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        reaped_ = true;  // someone else reaped it
        return true;
    }
    return info.si_pid != 0;
}

bool BackgroundChild::collect() {
    if (pid_ <= 0) return true;
    if (!reaped_) {
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got == 0) return false;  // still running
    }
    reaped_ = true;
    pid_ = -1;
    return true;
}

void BackgroundChild::release() {
    pid_ = -1;
    reaped_ = false;
}

void BackgroundChild::end(const RunLimits& limits) {
    if (pid_ <= 0) return;
    if (!reaped_) {
        const auto group = static_cast<std::uint32_t>(pid_);
        end_processes(group, group, limits);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    pid_ = -1;
}

}  // namespace sorvik::winsys
