#include "main/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sorvik::main {

namespace {
bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }
}  // namespace

void fill_closed_std_descriptors() {
    if (!is_closed(STDIN_FILENO) && !is_closed(STDOUT_FILENO) && !is_closed(STDERR_FILENO)) return;
    // A closed standard descriptor would be handed out by the next open(), and whatever the
    // program prints (log lines, error messages) would land in that file: the log file, or a
    // record being written. So a closed one always gets a stand-in, /dev/null when there is no
    // terminal to bind to.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    // Opening may itself have landed on a closed slot; that one is filled already.
    const bool closed[3] = {is_closed(STDIN_FILENO) || fd == STDIN_FILENO,
                            is_closed(STDOUT_FILENO) || fd == STDOUT_FILENO,
                            is_closed(STDERR_FILENO) || fd == STDERR_FILENO};
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target)
        if (target != fd && closed[target]) ::dup2(fd, target);
    // Standard descriptors must stay open across exec for child processes; dup2 copies drop
    // close-on-exec by themselves, the original needs it cleared when it is one of them.
    if (fd > STDERR_FILENO) ::close(fd);
    else ::fcntl(fd, F_SETFD, 0);
}

}  // namespace sorvik::main
