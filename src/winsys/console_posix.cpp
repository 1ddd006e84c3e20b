#include "winsys/console.hpp"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sorvik::winsys {

void attach_parent_console() {}

bool console_usable() { return ::isatty(STDERR_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1; }

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void detach_console() {}

namespace {
bool bound_to_console(int fd) {
    return ::isatty(fd) == 1 || (::fcntl(fd, F_GETFD) == -1 && errno == EBADF);
}
}  // namespace

bool redirect_console_handles_to_null() {
    std::fflush(nullptr);
    // Decided before the null device is opened: it may itself land on a closed slot.
    bool replace[3];
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) replace[fd] = bound_to_console(fd);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return false;
    bool ok = true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fd == null_fd || !replace[fd]) continue;
        // dup2 clears close-on-exec on the copy, so children inherit the null device too.
        if (::dup2(null_fd, fd) < 0) ok = false;
    }
    if (null_fd > STDERR_FILENO) ::close(null_fd);
    else ::fcntl(null_fd, F_SETFD, 0);  // it is itself a standard handle now: keep it for children
    return ok;
}

void on_stop_signals(void (*handler)(int), bool restart_calls) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart_calls ? SA_RESTART : 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) (void)::sigaction(number, &action, nullptr);
}

}  // namespace sorvik::winsys
