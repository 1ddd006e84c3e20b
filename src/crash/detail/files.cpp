#include "crash/detail/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "util/atomic.hpp"

namespace sorvik::crash::detail {

namespace fs = std::filesystem;

Result<std::string> read_bytes(const fs::path& path) {
    return base::add_context(util::read_file(path), [&] { return fmt::format("reading {}", base::display(path)); });
}

std::string local_time_text(std::time_t when, const char* format) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string local_time_with_offset(std::time_t when) {
    std::string offset = local_time_text(when, "%z");  // "+hhmm"
    if (offset.size() == 5) offset.insert(3, ":");
    return local_time_text(when, "%Y-%m-%d %H:%M:%S") + " " + offset;
}

std::optional<fs::path> self_exe() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    auto text = read_bytes("/proc/self/cmdline");
    if (!text) return args;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        args.emplace_back(text->substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

Status spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    // Everything the children need is built before fork: after fork only async-signal-safe
    // calls are allowed, as other threads may have held the allocator's lock.
    std::string exec_path;
    std::string arg0;
    if (program.empty()) {
        auto self = self_exe();
        if (!self) return fail_msg("the program's own path cannot be read from /proc/self/exe");
        // /proc/self/exe still works after the file was replaced by an update.
        exec_path = "/proc/self/exe";
        arg0 = self->string();
    } else {
        exec_path = program.string();
        arg0 = exec_path;
    }
    std::vector<std::string> strings;
    strings.push_back(arg0);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string shown = program.empty() ? arg0 : exec_path;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(ErrorChain::os_errno(errno).context(fmt::format("starting {}", shown)));

    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(ErrorChain::os_errno(e).context(fmt::format("starting {}", shown)));
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                int e = errno;
                (void)!::write(report[1], &e, sizeof e);
            }
            ::_exit(0);
        }
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            if (null_fd > 2 && null_fd != report[1]) ::close(null_fd);
        }
        // Descriptors such as a held lock file must not live on in the new process; only the
        // standard streams and the report pipe (closed by exec) stay.
        if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(exec_path.c_str(), argv.data());
        int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno))
        return fail(ErrorChain::os_errno(child_errno).context(fmt::format("starting {}", shown)));
    return {};
}

}  // namespace sorvik::crash::detail
