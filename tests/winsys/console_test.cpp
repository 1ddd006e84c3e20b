/*
 * Runs the redirection of the console handles in a forked child, because it changes the standard
 * handles of the process that calls it. The child closes stdin, puts stdout on a pseudo-terminal
 * and stderr on a file, calls the functions under test and reports by exit status: 0 when all
 * checks hold, 1 when one fails, 2 when the setup fails. The parent waits for it before reading
 * what reached the file.
 */
#include "winsys/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testing.hpp"

namespace sorvik::winsys {
namespace {

bool is_null_device(int fd) {
    struct stat a {}, b {};
    // Device numbers are compared, not paths. A closed descriptor makes fstat fail and so gives
    // false, which means a handle left closed can't pass for a redirected one.
    return ::fstat(fd, &a) == 0 && ::stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
}

// Handles on the terminal, and closed ones, go to the null device; a redirection to a file stays
// where the caller pointed it, so what the program prints there (its error) still arrives.
TEST(ConsoleTest, RedirectSendsTerminalAndClosedHandlesToNullAndKeepsAFile) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    sorvik::testing::TempDir tmp;
    const std::string err_file = (tmp / "err").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(2);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        const int file = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (terminal < 0 || file < 0) ::_exit(2);
        ::close(STDIN_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(terminal);
        ::close(file);
        attach_parent_console();
        const bool ok = redirect_console_handles_to_null();
        const bool placed = is_null_device(0) && is_null_device(1) && !is_null_device(2);
        // fputs may only fill the stdio buffer, so the flush is what shows that descriptor 1 takes
        // the write.
        const bool writes_work = std::fputs("lost\n", stdout) >= 0 && std::fflush(stdout) == 0 &&
                                 ::write(STDERR_FILENO, "kept", 4) == 4;
        const bool no_console = !console_usable();
        ::_exit(ok && placed && writes_work && no_console ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sorvik::testing::read_file(tmp / "err"), "kept");
}

}  // namespace
}  // namespace sorvik::winsys
