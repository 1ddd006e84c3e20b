/*
 * Gives tests temporary changes to the process and the file system that undo themselves, and
 * several ways to run programs. The two run functions fork, then hand their descriptors to one
 * shared reader that drains both streams before it reaps the program. Child instead sends output
 * to files and starts its program through spawn_tied, remembering the exit code once the process
 * is reaped, since its pid must not be signalled after that. All of these build the child's
 * environment and argument arrays before the fork.
 */
#include "testing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

extern char** environ;

namespace sorvik::testing {

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p = std::filesystem::temp_directory_path() / fmt::format("sorvik-test-{:08x}", rd());
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a name clash leads
        // to another random name and not to sharing a folder that the destructor would later
        // delete.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot make a temp folder");
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied at once, because setenv may invalidate the pointer from getenv. An empty old_ means
    // the variable was not set, which differs from set to an empty string.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

FileSizeLimit::FileSizeLimit(unsigned long max_bytes) {
    rlimit old{};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    old_cur_ = old.rlim_cur;
    old_max_ = old.rlim_max;
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges. A max_bytes above the hard limit makes setrlimit fail and
    // leaves active_ false.
    small.rlim_cur = max_bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    // The limit is lifted before the handler comes back; the other way round, a write from another
    // thread in between could end the process.
    if (active_) {
        rlimit old{old_cur_, old_max_};
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, old_handler_);
}

// Inherited entries named in `env` are dropped first and the new values appended, so no name
// appears twice. With A=1, B=1, C=3 inherited and `env` holding A as nullopt and B as "2", the
// result is C=3, B=2.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.contains(kv.substr(0, kv.find('=')))) out.push_back(std::move(kv));
    }
    for (const auto& [k, v] : env)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

int exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // A program killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

pid_t spawn_tied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd, int err_fd,
                 int keep_fd, int death_signal) {
    // Everything the child touches is prepared before the fork: after it, only calls that are safe
    // in the child of a threaded program.
    std::vector<std::string> args_text = argv, env_text = env;
    std::vector<char*> args, envp;
    for (auto& a : args_text) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, death_signal);
    // If the parent ended before prctl took effect, no death signal would ever come. A changed
    // parent pid shows that case, and the child gives up.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    ::dup2(err_fd >= 0 ? err_fd : null, 2);
    // This also closes `null` and the originals of out_fd and err_fd, whose copies at 0 to 2
    // remain. keep_fd stays open at its own number, though if it is marked close-on-exec it still
    // closes at execve.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) ::close(fd);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

void end_process(pid_t pid) {
    // kill takes 0 and negative numbers as process groups, and -1 as every process it may signal,
    // so these must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // The poll itself reaps the process. `pid` has to be a child that is not yet reaped, since a
    // reaped number can be given to another process.
    if (eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(2))) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
             const ChildStreams& streams)
    : streams_(streams) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    const int out = ::open(streams.out.c_str(), kFlags, 0600);
    // When both paths are equal, one descriptor serves both streams. A file that cannot be opened
    // gives -1, which spawn_tied turns into the null device.
    const int err = streams.err == streams.out ? out : ::open(streams.err.c_str(), kFlags, 0600);
    pid_ = spawn_tied(argv, environment_with(env), out, err);
    // Saved first, because the closes below may change errno.
    const int spawn_error = errno;
    if (out >= 0) ::close(out);
    if (err >= 0 && err != out) ::close(err);
    if (pid_ < 0) ADD_FAILURE() << "cannot start " << argv.front() << ": " << std::strerror(spawn_error);
}

// The source's pid becomes -1, so its destructor does not end the process that has moved here.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)), streams_(std::move(other.streams_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The program held so far is ended and reaped before its pid is overwritten, or nothing
        // would be left to reap it.
        if (pid_ > 0 && !status_) end_process(pid_);
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::move(other.status_);
        streams_ = std::move(other.streams_);
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0 && !status_) end_process(pid_);
}

// Also does the reaping: the first call that finds the program ended stores its code in status_,
// and later calls answer from that without another waitpid.
bool Child::running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = exit_code_of(status);
    return false;
}

// For a Child that holds no process, running() is false at once, so this returns nothing without
// waiting.
std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    eventually([&] { return !running(); }, limit);
    return status_;
}

void Child::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// Does not go on to SIGKILL: a program that outlasts `limit` gives -1 and keeps running until the
// destructor ends it. One that dies of SIGTERM (15) gives 143.
int Child::stop(int number, std::chrono::milliseconds limit) {
    signal(number);
    return wait(limit).value_or(-1);
}

std::string Child::output() const {
    try {
        return read_file(streams_.out);
    } catch (...) {
        return {};
    }
}

namespace {

// Reads a child's output and error streams until both close, then waits for it. A stream ends
// at end of file or at an error: a terminal's reading end reports EIO once the program has
// closed its side.
ProgramRun collect_output(int out_fd, int err_fd, pid_t pid) {
    ProgramRun run;
    // Both streams are watched together, because a program blocked on a full pipe that nobody
    // reads would never close the other one.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is also handled by reading, so data still in the pipe is collected before
            // the end of file. poll skips entries with a negative descriptor, which is how a
            // closed stream drops out.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = exit_code_of(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env,
                       const std::optional<std::string>& input,
                       const std::optional<std::filesystem::path>& cwd) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Close-on-exec removes the pipe ends in the program, while the dup2 copies at 0 to 2 stay.
    // Otherwise the program would hold the write end of its own input and never see it end.
    if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings = environment_with(env);
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // 126 means the folder could not be entered, 127 that the program could not be started.
        if (cwd && chdir(cwd->c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent has to give up its write ends, or collect_output would never see the end of
    // either stream.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input) {
        size_t off = 0;
        while (off < input->size()) {
            ssize_t n = write(in_pipe[1], input->data() + off, input->size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }
    // Closing marks the end of the input; without `input` the program reads end of file right
    // away.
    close(in_pipe[1]);

    return collect_output(out_pipe[0], err_pipe[0], pid);
}

bool tools_required() {
    const char* v = std::getenv("SORVIK_REQUIRE_TEST_TOOLS");
    return v != nullptr && std::string_view(v) == "1";
}

bool pseudo_terminals_available() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    bool ok = grantpt(master) == 0 && unlockpt(master) == 0;
    if (ok) {
        // The other side is opened as well, because a master can be available while its name under
        // /dev/pts is not.
        const char* name = ptsname(master);
        const int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        ok = slave >= 0;
        if (slave >= 0) close(slave);
    }
    close(master);
    return ok;
}

ProgramRun run_program_on_terminal(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::optional<std::string>>& env,
                                   OnTerminal on_terminal) {
    const bool error_on_terminal = on_terminal == OnTerminal::Error;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    // ptsname may return a static buffer, so the name is copied, and before the fork, so the child
    // need not call it.
    const std::string slave_name = ptsname(master);
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    std::vector<std::string> env_strings = environment_with(env);
    std::vector<char*> envp, args;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened only in the child: if the parent held this side too, reading the master would not
        // fail with EIO after the program ends, and collect_output would wait forever.
        const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) _exit(126);
        termios raw{};
        if (tcgetattr(slave, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(error_on_terminal ? err_pipe[1] : slave, 1);
        dup2(error_on_terminal ? slave : err_pipe[1], 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(err_pipe[1]);
    // The descriptors are passed in output, error order, so the terminal's text lands in `out` or
    // `err` according to the stream it carried.
    return error_on_terminal ? collect_output(err_pipe[0], master, pid) : collect_output(master, err_pipe[0], pid);
}

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace sorvik::testing
