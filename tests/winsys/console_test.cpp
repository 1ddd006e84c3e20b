#include "winsys/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvik::winsys {
namespace {

bool is_null_device(int fd) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
}

TEST(ConsoleTest, RedirectPointsAllThreeHandlesAtTheNullDevice) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A closed standard handle must be filled too, not left for the next open to take.
        ::close(STDIN_FILENO);
        attach_parent_console();
        const bool ok = redirect_std_handles_to_null();
        const bool all_null = is_null_device(0) && is_null_device(1) && is_null_device(2);
        const bool writes_work = std::fputs("lost\n", stdout) >= 0 && std::fflush(stdout) == 0 &&
                                 ::write(STDERR_FILENO, "x", 1) == 1;
        const bool no_console = !console_usable();
        ::_exit(ok && all_null && writes_work && no_console ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sorvik::winsys
